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

signals:
    void pageChanged();
    void infoChanged();
    void lanRowsChanged();
    void passwordRevealedChanged();
    void passwordTextChanged();
    void compactingChanged();
    // Both compactions have been answered (tests).
    void compactionFinished(bool ok);

private:
    void gatherLanAddresses();
    QCoro::Task<> runCompaction();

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
    int _generation = 0;
};
