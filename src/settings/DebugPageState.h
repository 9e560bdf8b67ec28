#pragma once

#include "common/Json.h"
#include "platform/NetworkInterfaces.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// State of the debug screen: how to reach the core's debug server (its
// address, the same port on each local address, its password and its routes)
// and the compaction of both key-value stores. The password is never handed
// to the view unless the user reveals it, and reaches the pasteboard only
// through its own copy action.
class DebugPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString address READ address NOTIFY infoChanged)
    Q_PROPERTY(QString port READ port NOTIFY infoChanged)
    // "<local address>:<port>" for each local address, once gathered.
    Q_PROPERTY(QStringList lanRows READ lanRows NOTIFY lanRowsChanged)
    Q_PROPERTY(bool passwordRevealed READ passwordRevealed WRITE setPasswordRevealed NOTIFY
                   passwordRevealedChanged)
    // The password masked, or in clear while revealed.
    Q_PROPERTY(QString passwordText READ passwordText NOTIFY passwordTextChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY infoChanged)
    // {name, url} per route; the password never appears in a shown url.
    Q_PROPERTY(QVariantList routes READ routes NOTIFY infoChanged)
    Q_PROPERTY(bool compacting READ compacting NOTIFY compactingChanged)
    // The ICE settings of calls as stored, entries separated by ", ".
    Q_PROPERTY(QString iceServersText READ iceServersText NOTIFY callSettingsChanged)
    Q_PROPERTY(QString iceAddressesText READ iceAddressesText NOTIFY callSettingsChanged)
    // Why the last save was refused; empty when it was not.
    Q_PROPERTY(QString callSettingsError READ callSettingsError NOTIFY callSettingsErrorChanged)
    Q_PROPERTY(bool savingCallSettings READ savingCallSettings NOTIFY savingCallSettingsChanged)
public:
    static constexpr QChar maskCharacter = QChar(0x2022);

    explicit DebugPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString address() const { return _address; }
    QString port() const { return portOf(_address); }
    QStringList lanRows() const { return _lanRows; }
    bool passwordRevealed() const { return _revealed; }
    void setPasswordRevealed(bool on);
    QString passwordText() const;
    bool hasPassword() const { return !_password.isEmpty(); }
    QVariantList routes() const;
    bool compacting() const { return _compacting; }
    QString iceServersText() const { return _iceServers.join(QStringLiteral(", ")); }
    QString iceAddressesText() const { return _iceAddresses.join(QStringLiteral(", ")); }
    QString callSettingsError() const { return _callSettingsError; }
    bool savingCallSettings() const { return _savingCallSettings; }
    // The entries of a field: separated by commas, spaces or line breaks.
    static QStringList entriesOf(const QString &text);

    // The part after the last ":", or the whole text when there is none.
    static QString portOf(const QString &address);

    // Where the interfaces come from (tests); nullptr restores the platform's.
    using InterfaceSource = std::function<QList<NetworkInterfaces::Interface>()>;
    static void setInterfaceSource(InterfaceSource source);

    // Asks the core for the server's description again and gathers the local
    // addresses anew.
    Q_INVOKABLE void reload();
    // Copies a shown value (address, LAN row) and shows "Copied".
    Q_INVOKABLE void copy(const QString &text);
    Q_INVOKABLE void copyPassword();
    Q_INVOKABLE void openRoute(int index);
    Q_INVOKABLE void compactKVStores();
    // Checks and stores both lists; a bad entry is shown in callSettingsError and nothing is
    // stored. New calls use what was saved.
    Q_INVOKABLE void saveCallSettings(const QString &servers, const QString &addresses);

signals:
    void pageChanged();
    void infoChanged();
    void lanRowsChanged();
    void passwordRevealedChanged();
    void passwordTextChanged();
    void compactingChanged();
    // Both compactions have been answered (tests).
    void compactionFinished(bool ok);
    void callSettingsChanged();
    void callSettingsErrorChanged();
    void savingCallSettingsChanged();
    // A save has been answered: ok, or refused with callSettingsError (tests).
    void callSettingsSaveFinished(bool ok);

private:
    void gatherLanAddresses();
    QCoro::Task<> runCompaction();
    QCoro::Task<> runCallSettingsSave(QStringList servers, QStringList addresses);
    void setCallSettingsError(const QString &error);

    QPointer<QQuickItem> _page;
    QString _address = QStringLiteral("N/A");
    QString _password;
    struct Route
    {
        QString name;
        QString url;
        bool hasUrl = false;
    };
    QList<Route> _routes;
    QStringList _lanRows;
    bool _revealed = false;
    bool _compacting = false;
    QStringList _iceServers;
    QStringList _iceAddresses;
    QString _callSettingsError;
    bool _savingCallSettings = false;
    int _generation = 0;
};
