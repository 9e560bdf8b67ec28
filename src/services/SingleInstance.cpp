#include "services/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "quillmere.instance", QtWarningMsg)

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 3000;

// The peer of a local connection runs as this user.
bool peerIsSameUser(const QLocalSocket *socket)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

// The JSON value of text, or nothing when it is longer than maxBytes, nests
// deeper than maxDepth or is no JSON. The depth is counted on the text before
// any tree is built: the parser and the tree's copies recurse per level.
std::optional<Json> parseBounded(QByteArrayView text, qsizetype maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Reads one hand-over as it arrives: lines of links and shared items, kept
// only while within the limits of SingleInstance.
class HandOverReader
{
public:
    // False once the hand-over is larger than SingleInstance::maxMessageBytes.
    bool feed(QByteArrayView bytes)
    {
        _total += bytes.size();
        if (_total > SingleInstance::maxMessageBytes)
            return false;
        while (!bytes.isEmpty()) {
            const qsizetype end = bytes.indexOf('\n');
            const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
            if (!_overlong && _line.size() + part.size() <= SingleInstance::maxLineBytes)
                _line += part;
            else if (!_overlong) {
                _overlong = true;
                _line.clear();
            }
            if (end < 0)
                break;
            takeLine();
            bytes = bytes.sliced(end + 1);
        }
        return true;
    }

    QStringList links;
    QList<SharedItem> items;

private:
    void takeLine()
    {
        const QByteArray line = std::exchange(_line, {});
        if (std::exchange(_overlong, false)) {
            qCWarning(lcInstance) << "dropped an oversized hand-over line";
            return;
        }
        if (line.startsWith('{')) {
            const std::optional<Json> json
                = parseBounded(line, SingleInstance::maxLineBytes, SingleInstance::maxJsonDepth);
            const std::optional<SharedItem> item
                = json ? SharedItem::fromJson(*json) : std::nullopt;
            if (!item)
                qCWarning(lcInstance) << "dropped an unreadable shared item";
            else if (items.size() >= SingleInstance::maxItems)
                qCWarning(lcInstance) << "dropped a shared item beyond the most one start shares";
            else
                items << *item;
            return;
        }
        if (line.isEmpty() || line.size() > SingleInstance::maxLinkBytes)
            return;
        if (links.size() >= SingleInstance::maxLinks) {
            qCWarning(lcInstance) << "dropped a link beyond the most one start hands over";
            return;
        }
        links << QString::fromUtf8(line);
    }

    QByteArray _line; // the line being read, without its line break
    bool _overlong = false; // the line being read is longer than maxLineBytes
    qint64 _total = 0;
};

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &socketDir, QObject *parent)
    : QObject(parent), _dir(socketDir.isEmpty() ? defaultSocketDir() : socketDir)
{
    qRegisterMetaType<QList<SharedItem>>();
    const QByteArray digest
        = QCryptographicHash::hash(QDir(key).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    _socketPath = _dir + QStringLiteral("/instance-") + QString::fromLatin1(digest.toHex().left(16))
        + QStringLiteral(".sock");
}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
}

QString SingleInstance::defaultSocketDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/quillmere");
    return QDir::tempPath() + QStringLiteral("/quillmere-") + QString::number(::getuid());
}

bool SingleInstance::preparePrivateDir(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2")
                         .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a directory").arg(dir);
        return false;
    }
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
    if (!preparePrivateDir(_dir, &_error)) {
        qCWarning(lcInstance).noquote() << "single instance off:" << _error;
        return _role = Role::standalone;
    }
    // One start at a time decides, so that two starts cannot both listen.
    QLockFile lock(_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        _error = QStringLiteral("cannot lock %1").arg(_socketPath);
        qCWarning(lcInstance).noquote() << "single instance off:" << _error;
        return _role = Role::standalone;
    }
    if (handOver(links, sharedItems))
        return _role = Role::handedOver;
    if (_connected) {
        // A running instance answered but did not take everything: its socket
        // must stay, and this process must not run beside it.
        qCWarning(lcInstance).noquote() << "hand-over failed:" << _error;
        return _role = Role::failed;
    }
    if (listen())
        return _role = Role::primary;
    qCWarning(lcInstance).noquote() << "single instance off:" << _error;
    return _role = Role::standalone;
}

// One line per link, as it stands, and one per shared item as a JSON object
// (a link never starts with "{"), then an empty line.
bool SingleInstance::handOver(const QStringList &links, const QList<SharedItem> &sharedItems)
{
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QByteArray message;
    for (const QString &link : links) {
        const QByteArray bytes = link.toUtf8();
        if (bytes.isEmpty() || bytes.size() > maxLinkBytes || bytes.contains('\n'))
            continue;
        message += bytes + '\n';
    }
    for (const SharedItem &item : sharedItems)
        message += QByteArray::fromStdString(item.toJson().dump()) + '\n';
    // An empty message still asks the running instance to show itself.
    message += '\n';
    _connected = true;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(writeTimeoutMs)) {
            _error = socket.errorString();
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // Nobody answered: a socket file left here belongs to a program that ended.
    QLocalServer::removeServer(_socketPath);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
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
    while (QLocalSocket *socket = _server ? _server->nextPendingConnection() : nullptr) {
        if (!peerIsSameUser(socket)) {
            qCWarning(lcInstance) << "refused a hand-over from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A new start must get through however many others hang open: the
        // oldest unfinished hand-over makes room.
        _handOvers.removeIf([](const QPointer<QLocalSocket> &s) { return s.isNull(); });
        while (_handOvers.size() >= maxConnections)
            drop(_handOvers.takeFirst(), "dropped the oldest of too many hand-overs");
        _handOvers << socket;

        auto reader = std::make_shared<HandOverReader>();
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this,
            [this, socket] { drop(socket, "dropped a hand-over that did not end in time"); });
        deadline->start(_handOverTimeoutMs);

        auto read = [this, socket, reader] {
            if (socket->property("handled").toBool())
                return false;
            if (!reader->feed(socket->readAll())) {
                drop(socket, "dropped an oversized hand-over");
                return false;
            }
            return true;
        };
        auto finish = [this, socket, reader, read] {
            // Only whole lines count; what follows the last line break was cut off.
            if (!read())
                return;
            socket->setProperty("handled", true);
            _handOvers.removeAll(socket);
            for (const QString &link : std::as_const(reader->links))
                emit linkReceived(link);
            if (!reader->items.isEmpty())
                emit sharedItemsReceived(reader->items);
            emit activationRequested();
            socket->deleteLater();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, finish);
        if (socket->state() != QLocalSocket::ConnectedState)
            finish();
    }
}

void SingleInstance::drop(QLocalSocket *socket, const char *why)
{
    if (!socket || socket->property("handled").toBool())
        return;
    qCWarning(lcInstance) << why;
    socket->setProperty("handled", true);
    _handOvers.removeAll(socket);
    socket->abort();
    socket->deleteLater();
}
