#pragma once

#include "settings/SettingWriter.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the language screen: the seven choices (following the system, then
// six languages by their own names) and the one marked as chosen. A choice is
// stored and then announced with uiLanguageUpdate, on which the root switches
// the language of every open screen. The empty code means following the system.
class LanguageSettingsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // Rows in order: {code, labelKey}; labelKey names the message of the label.
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    // The code carrying the mark; "" follows the system. A stored code that is
    // none of the options marks no row.
    Q_PROPERTY(QString selectedCode READ selectedCode NOTIFY selectedCodeChanged)
public:
    explicit LanguageSettingsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QVariantList options() const;
    QString selectedCode() const { return _selectedCode; }

    // The codes of the rows, in order ("" first).
    static const QStringList &optionCodes();

    Q_INVOKABLE void selectLanguage(const QString &code);

signals:
    void pageChanged();
    void selectedCodeChanged();
    // The store has answered a choice (tests).
    void selectionFinished(bool ok);

private:
    void setSelectedCode(const QString &code);

    QPointer<QQuickItem> _page;
    QString _selectedCode;
    SettingWriter<QString> _writer;
};
