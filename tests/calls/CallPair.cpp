/*
 * Sets up two users of one network directory in one process for the call tests: Ada through the
 * process's handler, and Ben through a second copy of the core library whose events come over a
 * Unix socket. start() must succeed before anything else is used. It prepares directories and
 * environment, registers both users, makes them friends, builds both call services, routes Ben's
 * socket events into his service and looks up each core's test clock entries. EventFeed splits the
 * socket stream into framed events, and StateTrail keeps the distinct states a service passed
 * through.
 */
#include "CallPair.h"

#include "LocalCoreClient.h"
#include "models/Global.h"
#include "libso/RespData.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include "BuildPaths.h"

namespace {

// Ben's core, answered synchronously: it serves its calls from its own store, given the texts
// the bridge would give it.
class DirectLink : public CallCoreLink
{
public:
    explicit DirectLink(NativeHandler &core) : _core(core) { }

private:
    // Every kind of call goes straight to Ben's core through callFunc, so the async form completes
    // without suspending.
    QCoro::Task<Json> asyncCall(const Method &method, Json params) override
    {
        co_return _core.callFunc(method.name, coreText(method, params));
    }
    Json syncCall(const Method &method, const Json &params) override
    {
        return _core.callFunc(method.name, coreText(method, params));
    }
    void sendCall(const Method &method, const Json &params) override
    {
        _core.callFunc(method.name, coreText(method, params));
    }

    NativeHandler &_core;
};

} // namespace

bool EventFeed::connectTo(const Json &socketInfo)
{
    const std::string path = socketInfo.value("address", std::string());
    const std::string token = socketInfo.value("token", std::string());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The copy below includes the terminating NUL, so a path must be shorter than sun_path; a path
    // of exactly its size is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Handshake: two leading bytes, the token's length as a 16-bit big-endian count, then the
    // token; a 300-byte token gives length bytes 0x01 0x2C.
    std::string hello;
    hello += char(0x01);
    hello += char(0x00);
    hello += char((token.size() >> 8) & 0xFF);
    hello += char(token.size() & 0xFF);
    hello += token;
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    if (::send(_fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size()))
        return false;
    // The notifier is made only after a complete handshake, so readAvailable never runs on a
    // half-opened socket.
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { readAvailable(); });
    return true;
}

EventFeed::~EventFeed()
{
    // The notifier goes first so that it never watches a descriptor that has already been closed.
    _notifier.reset();
    if (_fd >= 0)
        ::close(_fd);
}

void EventFeed::readAvailable()
{
    char chunk[65536];
    // One non-blocking read per notification; a negative result, such as nothing ready, is ignored
    // until the next notification.
    const ssize_t n = ::recv(_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n <= 0) {
        // A zero read means the peer closed; disabling the notifier stops it firing again on the
        // closed socket.
        if (n == 0)
            _notifier->setEnabled(false);
        return;
    }
    _buffer.append(chunk, n);
    // Each frame is a 4-byte header whose bytes 2 and 3 give the body length big-endian: header
    // bytes 00 00 01 05 mean a 261-byte body. A partial frame stays in _buffer until later reads
    // complete it.
    while (_buffer.size() >= 4) {
        const int length = (int(quint8(_buffer[2])) << 8) | int(quint8(_buffer[3]));
        if (_buffer.size() < 4 + length)
            break;
        const QByteArray body = _buffer.mid(4, length);
        _buffer.remove(0, 4 + length);
        // A body reads "name:json". A frame without a colon, with an unknown name, or arriving
        // while onEvent is unset is consumed and dropped.
        const int colon = body.indexOf(':');
        if (colon < 0)
            continue;
        const auto type = globalEventTypeFromName(QString::fromUtf8(body.left(colon)));
        if (!type || !onEvent)
            continue;
        // Parsing is told not to throw, so malformed or non-object payloads are skipped.
        const Json payload = Json::parse(body.mid(colon + 1).toStdString(), nullptr, false);
        if (payload.is_object())
            onEvent(*type, payload);
    }
}

StateTrail::StateTrail(CallService &service)
{
    _states.append(service.state());
    // Only real changes are appended, so repeated changed signals with the same state leave one
    // entry. The service as context ends the connection if the service dies first.
    _watch = QObject::connect(&service, &CallService::changed, &service, [this, &service] {
        if (_states.last() != service.state())
            _states.append(service.state());
    });
}

StateTrail::~StateTrail()
{
    QObject::disconnect(_watch);
}

CallMediaOptions CallPair::loopbackMedia()
{
    CallMediaOptions options;
    options.testSources = true;
    options.silentOutput = true;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    return options;
}

QString CallPair::start()
{
    if (!_root.isValid())
        return QStringLiteral("no temporary directory");
    auto dir = [this](const char *name) { return _root.filePath(QString::fromLatin1(name)); };
    for (const char *d : {"ada", "ada-cache", "ben", "ben-cache", "network", "runtime"})
        QDir().mkpath(dir(d));
    ::chmod(dir("runtime").toUtf8().constData(), 0700);
    qputenv("QUILLMERE_NETWORK_DIR", dir("network").toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir("runtime").toUtf8());
    qputenv("QUILLMERE_NET_POLL_MS", "5");

    // Ada: the application's way.
    qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("ada").toUtf8());
    qputenv("QUILLMERE_APP_CACHE_DIR", dir("ada-cache").toUtf8());
    if (const QString failed
        = startLocalCore(_adaCore, buildFile(QUILLMERE_CORE_LIBRARY), dir("ada"));
        !failed.isEmpty())
        return QStringLiteral("Ada's core: ") + failed;
    const RespData<QString> adaRegistered = handler().registerAndInit(
        {{QStringLiteral("nickname"), QStringLiteral("Ada")}, {QStringLiteral("appSupportDir"), dir("ada")},
            {QStringLiteral("appCacheDir"), dir("ada-cache")}, {QStringLiteral("customServerURL"), QString()}});
    if (!adaRegistered.hasData())
        return QStringLiteral("Ada's registration: ") + adaRegistered.message;

    // Ben: a second copy of the library, so that it holds a core state of its own.
    const QString copy = dir("ben") + QStringLiteral("/libgo_macos_ben.so");
    if (!QFile::copy(buildFile(QUILLMERE_CORE_LIBRARY), copy))
        return QStringLiteral("the core library could not be copied");
    _benCore = std::make_unique<NativeHandler>(copy);
    // Both cores share the process environment, so Ben's directories are set before his core
    // starts and registers, and Ada's are restored at 174.
    qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("ben").toUtf8());
    qputenv("QUILLMERE_APP_CACHE_DIR", dir("ben-cache").toUtf8());
    const Json benSocket = _benCore->initPublic();
    if (!_benEvents.connectTo(benSocket))
        return QStringLiteral("Ben's event socket: ") + QString::fromStdString(benSocket.dump());
    const RespData<QString> benRegistered = _benCore->registerAndInit(
        {{QStringLiteral("nickname"), QStringLiteral("Ben")}, {QStringLiteral("appSupportDir"), dir("ben")},
            {QStringLiteral("appCacheDir"), dir("ben-cache")}, {QStringLiteral("customServerURL"), QString()}});
    if (!benRegistered.hasData())
        return QStringLiteral("Ben's registration: ") + benRegistered.message;
    qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("ada").toUtf8());
    qputenv("QUILLMERE_APP_CACHE_DIR", dir("ada-cache").toUtf8());

    auto userIdOf = [](const Json &answer) {
        return QString::fromStdString(answer.value("data", Json::object()).value("user_id", std::string()));
    };
    _adaId = userIdOf(handler().callFunc(nameOf(M::Account::currentUser), QString()));
    _benId = userIdOf(_benCore->callFunc(nameOf(M::Account::currentUser), QString()));
    if (_adaId.isEmpty() || _benId.isEmpty() || _adaId == _benId)
        return QStringLiteral("the two users are not told apart");

    // Friends: Ada asks, Ben accepts.
    Json ask = Json::object();
    ask["chat_id"] = _benId.toStdString();
    ask["message"] = "";
    // A code of 0 is success; an answer without a code reads as -1 and counts as refused.
    if (handler().callFunc(nameOf(M::Contacts::addFriend), QString::fromStdString(ask.dump())).value("code", -1) != 0)
        return QStringLiteral("the friend request was refused");
    bool accepted = false;
    // Up to 200 tries 25 ms apart, roughly five seconds, while the request travels to Ben's core.
    for (int i = 0; i < 200 && !accepted; ++i) {
        const Json answer = _benCore->callFunc(nameOf(M::Contacts::acceptFriend), _adaId);
        accepted = answer.value("code", -1) == 0;
        if (!accepted)
            QTest::qWait(25); // the request is still on its way to Ben
    }
    if (!accepted)
        return QStringLiteral("Ben could not accept the friend request");
    // Ada's status with Ben must read 1 within five seconds for the friendship to count as
    // arrived.
    const bool friends = QTest::qWaitFor([this] {
        return handler().callFunc(nameOf(M::Contacts::relationshipStatus), _benId).value("data", Json()) == 1;
    }, 5000);
    if (!friends)
        return QStringLiteral("the friendship did not reach Ada");

    _ada = std::make_unique<CallService>(nullptr);
    _ben = std::make_unique<CallService>(std::make_unique<DirectLink>(*_benCore));
    _ada->setMediaOptions(loopbackMedia());
    _ben->setMediaOptions(loopbackMedia());
    QCoro::waitFor(_ada->init());
    // Set only after _ben exists. Each event is recorded with its call id for benHeard before
    // Ben's service handles it.
    _benEvents.onEvent = [this](GlobalEventType type, const Json &payload) {
        _benEventsHeard.append({type, QString::fromStdString(payload.value("call_id", std::string()))});
        _ben->handleEvent(type, payload);
    };

    // The test entries of both copies of the core, for their clocks.
    const auto clockEntries = [](const std::string &library, ClockCall &set, ClockCall &advance) {
        // RTLD_NOLOAD finds the already loaded image and loads nothing. The dlclose below drops
        // only the reference taken here.
        void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        set = reinterpret_cast<ClockCall>(dlsym(handle, "QuillmereTestSetClock"));
        advance = reinterpret_cast<ClockCall>(dlsym(handle, "QuillmereTestAdvanceClock"));
        dlclose(handle); // still open: the bridges hold it
        return set && advance;
    };
    // Ada's entries come from the original library path, Ben's from the copy, so each pair drives
    // one core's clock.
    if (!clockEntries(buildPath(QUILLMERE_CORE_LIBRARY), _adaSetClock, _adaAdvanceClock)
        || !clockEntries(copy.toStdString(), _benSetClock, _benAdvanceClock))
        return QStringLiteral("the cores' clocks cannot be reached");
    return {};
}

void CallPair::setCoreClocks(qint64 ms)
{
    // Valid only after start() succeeded; until then the entry pointers are null.
    _adaSetClock(ms);
    _benSetClock(ms);
}

void CallPair::advanceCoreClocks(qint64 ms)
{
    _adaAdvanceClock(ms);
    _benAdvanceClock(ms);
}

bool CallPair::benHeard(GlobalEventType type, const QString &callId) const
{
    // Matches the exact pair, so an event of the same type for another call does not count.
    return _benEventsHeard.contains(QPair<GlobalEventType, QString> {type, callId});
}

bool CallPair::settle()
{
    // Each side that is not idle hangs up, then both must reach idle within 60 s; a timeout
    // returns false.
    if (_ada->state() != CallService::idle)
        _ada->hangUp();
    if (_ben->state() != CallService::idle)
        _ben->hangUp();
    return QTest::qWaitFor([this] {
        return _ada->state() == CallService::idle && _ben->state() == CallService::idle;
    }, 60000);
}
