#pragma once

#include "services/SharedMedia.h"

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// One running client per application-support directory. The first start
// listens on a local socket in a private per-user directory; a later start
// with the same directory hands its links, the items it shares and the wish
// to be shown to it, and then ends. Only processes of the same user can reach the socket: the
// directory is 0700 and the peer's user is checked on every connection.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        primary, // this process is the running instance and listens
        handedOver, // a running instance took the links and items; this process should end
        standalone, // no safe socket directory or no listener: run without hand-over
        failed, // a running instance answered but the hand-over broke off; end with an error
    };
    Q_ENUM(Role)

    // key names what the instance serves (the application-support directory);
    // socketDir "" takes defaultSocketDir().
    explicit SingleInstance(
        const QString &key, const QString &socketDir = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Largest link taken, in bytes of UTF-8; longer ones are dropped.
    static constexpr int maxLinkBytes = 8192;
    // Largest hand-over read from one connection: room for the most a command
    // line may share (LaunchArguments), written as JSON. A longer one is
    // dropped whole.
    static constexpr int maxMessageBytes = 8 * 1024 * 1024;
    // Largest line kept: one shared item as JSON, its text escaped at worst
    // ("\u0001" for each byte). Longer lines are skipped unread.
    static constexpr int maxLineBytes = 6 * LaunchArguments::maxTextBytes + 1024;
    // Deepest nesting of a shared item's JSON that is parsed at all.
    static constexpr int maxJsonDepth = 64;
    // Most links and items one hand-over delivers; the rest are dropped.
    static constexpr int maxLinks = 100;
    static constexpr int maxItems = LaunchArguments::maxItems;
    // Hand-overs read at the same time; a new one beyond this ends the oldest.
    static constexpr int maxConnections = 8;

    // "$XDG_RUNTIME_DIR/quillmere", else "<temp>/quillmere-<uid>".
    static QString defaultSocketDir();
    // Creates the directory with mode 0700 when it is missing; false when it is
    // not a directory of this user with no access for others.
    static bool preparePrivateDir(const QString &dir, QString *error = nullptr);

    // Hands the links and shared items over or starts listening; see Role.
    Role start(const QStringList &links, const QList<SharedItem> &sharedItems = {});
    Role role() const { return _role; }
    // How long a hand-over may take from its connection to its end before it
    // is dropped (5 s).
    int handOverTimeoutMs() const { return _handOverTimeoutMs; }
    void setHandOverTimeoutMs(int ms) { _handOverTimeoutMs = ms; }
    QString socketPath() const { return _socketPath; }
    QString lastError() const { return _error; }

signals:
    // A link another start handed over.
    void linkReceived(const QString &link);
    // The items another start shared, in its order; before activationRequested.
    void sharedItemsReceived(const QList<SharedItem> &items);
    // Another start asked for the running window to be shown.
    void activationRequested();

private:
    bool handOver(const QStringList &links, const QList<SharedItem> &sharedItems);
    bool listen();
    void onConnection();
    void drop(QLocalSocket *socket, const char *why);

    QString _dir;
    QString _socketPath;
    QString _error;
    Role _role = Role::standalone;
    bool _connected = false; // a running instance answered the hand-over
    QPointer<QLocalServer> _server;
    QList<QPointer<QLocalSocket>> _handOvers; // being read, oldest first
    int _handOverTimeoutMs = 5000;
};
