#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A QR code drawn into the item: black modules on white with a white margin,
// filling the item's square. An empty or unencodable text draws white only
// and sets valid false.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)
    // The symbol's version (1 to 40), 0 when invalid.
    Q_PROPERTY(int version READ version NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    int margin() const { return _margin; }
    void setMargin(int margin);
    bool valid() const { return _valid; }
    int version() const { return _version; }

    // What paint draws at the item's current pixel size (tests).
    QImage image() const;

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void marginChanged();

private:
    QString _text;
    int _margin = 10;
    bool _valid = false;
    int _version = 0;
};
