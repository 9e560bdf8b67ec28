#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// State of the QR code screen: the screen draws what its caller gave it; the
// state copies the invitation link and answers the save button.
class QrDisplayPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // Always false here: this platform offers no gallery to save into.
    Q_PROPERTY(bool saving READ saving CONSTANT)
public:
    explicit QrDisplayPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool saving() const { return false; }

    // Puts the link on the clipboard and says so.
    Q_INVOKABLE void copyLink(const QString &link);
    // Saving to a photo gallery is not offered on this platform: an error toast.
    Q_INVOKABLE void saveToGallery();

    // The text of that error toast.
    static QString unsupportedPlatformText();

signals:
    void pageChanged();

private:
    QPointer<QQuickItem> _page;
};
