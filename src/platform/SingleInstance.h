#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// One running client per application-support directory. The first start
// listens on a local socket in a private per-user directory; a later start
// with the same directory hands its links (and the wish to be shown) to it
// and then ends. Only processes of the same user can reach the socket: the
// directory is 0700 and the peer's user is checked on every connection.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        primary, // this process is the running instance and listens
        handedOver, // a running instance took the links; this process should end
        standalone, // no safe socket directory or no listener: run without hand-over
    };
    Q_ENUM(Role)

    // key names what the instance serves (the application-support directory);
    // socketDir "" takes defaultSocketDir().
    explicit SingleInstance(
        const QString &key, const QString &socketDir = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Largest link taken, in bytes of UTF-8; longer ones are dropped.
    static constexpr int maxLinkBytes = 8192;
    // Largest hand-over read from one connection.
    static constexpr int maxMessageBytes = 64 * 1024;

    // "$XDG_RUNTIME_DIR/quillmere", else "<temp>/quillmere-<uid>".
    static QString defaultSocketDir();
    // Creates the directory with mode 0700 when it is missing; false when it is
    // not a directory of this user with no access for others.
    static bool preparePrivateDir(const QString &dir, QString *error = nullptr);

    // Hands the links over or starts listening; see Role.
    Role start(const QStringList &links);
    Role role() const { return _role; }
    QString socketPath() const { return _socketPath; }
    QString lastError() const { return _error; }

signals:
    // A link another start handed over.
    void linkReceived(const QString &link);
    // Another start asked for the running window to be shown.
    void activationRequested();

private:
    bool handOver(const QStringList &links);
    bool listen();
    void onConnection();

    QString _dir;
    QString _socketPath;
    QString _error;
    Role _role = Role::standalone;
    QPointer<QLocalServer> _server;
};
