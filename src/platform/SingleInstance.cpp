/*
 * Keeps one running process per key by way of a local socket in a private per-user directory.
 * start() checks the directory and takes a lock file beside the socket. It then tries handOver(),
 * and only when no server answers does listen() take over the socket path, so a later start either
 * feeds the running process or becomes it. The running process accepts connections in
 * onConnection(), refuses peers of another user, reads newline-separated lines until the peer
 * disconnects, and turns them into linkReceived, sharedItemsReceived and activationRequested
 * signals. _role, _error, _connected and _server carry the state between these steps.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "quillmere.instance", QtWarningMsg)

namespace {

// The hand-over waits this long for a running instance to accept; past it, start() takes it that
// nobody is listening.
constexpr int connectTimeoutMs = 1000;
// Each wait for written bytes, and the final wait for the disconnect, may last this long.
constexpr int writeTimeoutMs = 3000;

// The peer of a local connection runs as this user.
bool peerIsSameUser(const QLocalSocket *socket)
{
    // SO_PEERCRED fills this with the pid, uid and gid the peer had when it connected.
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    // A socket without a descriptor, or a failed query, counts as another user, so the connection
    // is refused.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &socketDir, QObject *parent)
    : QObject(parent), _dir(socketDir.isEmpty() ? defaultSocketDir() : socketDir)
{
    // Registers the list type with the meta-type system, which queued connections of
    // sharedItemsReceived need.
    qRegisterMetaType<QList<SharedItem>>();
    // The key is made absolute first, so a relative key resolves against the working directory. It
    // is then hashed, so any key gives a short name of fixed length: 16 hex digits are kept, as in
    // <dir>/instance-<16 hex digits>.sock.
    const QByteArray digest
        = QCryptographicHash::hash(QDir(key).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    _socketPath = _dir + QStringLiteral("/instance-") + QString::fromLatin1(digest.toHex().left(16))
        + QStringLiteral(".sock");
}

SingleInstance::~SingleInstance()
{
    // Stops listening before the server, a child of this object, is deleted with it.
    if (_server)
        _server->close();
}

QString SingleInstance::defaultSocketDir()
{
    // A set XDG_RUNTIME_DIR is already per user; the temporary directory is shared, so the
    // fallback name carries the uid.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/quillmere");
    return QDir::tempPath() + QStringLiteral("/quillmere-") + QString::number(::getuid());
}

bool SingleInstance::preparePrivateDir(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    // Only the last path component is made, so a missing parent fails here with ENOENT. EEXIST is
    // let through, and the checks below decide whether what exists is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2")
                         .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link at this path fails the directory test
    // instead of leading elsewhere.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a directory").arg(dir);
        return false;
    }
    // The directory must be owned by this user, with no group or other bits: mode 0700 passes,
    // while 0750 fails because mode & 077 is 050.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("%1 is not private to this user").arg(dir);
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::start(
    const QStringList &links, const QList<SharedItem> &sharedItems)
{
    // Without a private directory no socket is made; the process runs alone and keeps the reason
    // in _error.
    if (!preparePrivateDir(_dir, &_error)) {
        qCWarning(lcInstance).noquote() << "single instance off:" << _error;
        return _role = Role::standalone;
    }
    // One start at a time decides, so that two starts cannot both listen.
    QLockFile lock(_socketPath + QStringLiteral(".lock"));
    // A lock older than 10 s counts as left behind by an ended start and may be taken over;
    // tryLock waits up to 5 s for a start that is still deciding.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        _error = QStringLiteral("cannot lock %1").arg(_socketPath);
        qCWarning(lcInstance).noquote() << "single instance off:" << _error;
        return _role = Role::standalone;
    }
    // The lock lives until this function returns, so a second start waits until this one has
    // either handed over or is listening.
    if (handOver(links, sharedItems))
        return _role = Role::handedOver;
    // handOver() sets _connected once a server accepted, which tells a failed write apart from
    // nobody answering.
    if (_connected) {
        // A running instance answered but did not take everything: its socket
        // must stay, and this process must not run beside it.
        qCWarning(lcInstance).noquote() << "hand-over failed:" << _error;
        return _role = Role::failed;
    }
    // Reached only when nobody accepted the connection, which is what allows listen() to remove
    // the old socket file.
    if (listen())
        return _role = Role::primary;
    qCWarning(lcInstance).noquote() << "single instance off:" << _error;
    return _role = Role::standalone;
}

// One line per link, as it stands, and one per shared item as a JSON object
// (a link never starts with "{"), then an empty line.
bool SingleInstance::handOver(const QStringList &links, const QList<SharedItem> &sharedItems)
{
    // A refused or timed-out connect returns false with _connected still false, which start()
    // reads as no running instance.
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QByteArray message;
    for (const QString &link : links) {
        const QByteArray bytes = link.toUtf8();
        // Empty links, links over maxLinkBytes and links holding a line break are dropped
        // silently. The receiver splits on '\n', so a break would cut one link into two.
        if (bytes.isEmpty() || bytes.size() > maxLinkBytes || bytes.contains('\n'))
            continue;
        message += bytes + '\n';
    }
    // Each item becomes one JSON line; its leading '{' is what the receiver uses to tell it from a
    // link.
    for (const SharedItem &item : sharedItems)
        message += QByteArray::fromStdString(item.toJson().dump()) + '\n';
    // An empty message still asks the running instance to show itself.
    message += '\n';
    // Marked before writing: from here on a failure means a server exists, so start() must not
    // listen over it.
    _connected = true;
    socket.write(message);
    // Loops because one wait may flush only part of the message; each wait may last
    // writeTimeoutMs.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(writeTimeoutMs)) {
            _error = socket.errorString();
            return false;
        }
    }
    // Waiting for the disconnect lets the server get its disconnected signal, on which it reads
    // the message, before this process goes on to end.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // Nobody answered: a socket file left here belongs to a program that ended.
    QLocalServer::removeServer(_socketPath);
    // The server is a child of this object, and _server is a QPointer, so _server turns null if
    // the server is deleted elsewhere.
    auto *server = new QLocalServer(this);
    // UserAccessOption limits the socket file to this user, on top of the 0700 directory and the
    // peer check.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the error text is copied before the server is deleted, and _server stays null.
    if (!server->listen(_socketPath)) {
        _error = server->errorString();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    _server = server;
    return true;
}

void SingleInstance::onConnection()
{
    // Drains every pending connection in one call; the _server check ends the loop once the server
    // is gone.
    while (QLocalSocket *socket = _server ? _server->nextPendingConnection() : nullptr) {
        if (!peerIsSameUser(socket)) {
            qCWarning(lcInstance) << "refused a hand-over from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The buffer is shared by the readyRead handler and finish, and lives as long as either
        // lambda is connected.
        auto buffer = std::make_shared<QByteArray>();
        auto finish = [this, socket, buffer] {
            // finish can be reached twice (from disconnected and from the direct call below) or
            // after an oversized hand-over was dropped; the handled property makes it run once.
            if (socket->property("handled").toBool())
                return;
            socket->setProperty("handled", true);
            *buffer += socket->readAll();
            // Only whole lines count; what follows the last line break was cut off.
            const QList<QByteArray> lines = buffer->split('\n');
            QList<SharedItem> items;
            // i + 1 < size skips the last piece after the final break. "a\n{...}\n\n" splits into
            // "a", "{...}", "" and "": the first three are looked at, and the empty one among them
            // is skipped.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QByteArray &line = lines[i];
                if (line.startsWith('{')) {
                    // Parsed without exceptions, so a broken line gives an unusable value that
                    // fromJson turns down, and the loop goes on.
                    const Json json = Json::parse(line.toStdString(), nullptr, false);
                    if (auto item = SharedItem::fromJson(json))
                        items << *item;
                    else
                        qCWarning(lcInstance) << "dropped an unreadable shared item";
                    continue;
                }
                // Same limits as on the sending side; the empty line is the terminator, not a
                // link.
                if (line.isEmpty() || line.size() > maxLinkBytes)
                    continue;
                emit linkReceived(QString::fromUtf8(line));
            }
            // Links go out one signal each, in the order sent; items follow as one batch, then the
            // activation request, which comes even for an empty message.
            if (!items.isEmpty())
                emit sharedItemsReceived(items);
            emit activationRequested();
            socket->deleteLater();
        };
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            *buffer += socket->readAll();
            // Once more than maxMessageBytes have arrived, the whole hand-over is discarded.
            // handled is set before abort, so the disconnected path emits nothing.
            if (buffer->size() > maxMessageBytes) {
                qCWarning(lcInstance) << "dropped an oversized hand-over";
                buffer->clear();
                socket->setProperty("handled", true);
                socket->abort();
                socket->deleteLater();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        // A peer that wrote and closed before these connections were made has no disconnected
        // signal left to send, so finish runs at once.
        if (socket->state() != QLocalSocket::ConnectedState)
            finish();
    }
}
