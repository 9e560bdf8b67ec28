/*
 * Keeps text secrets in the desktop keyring through QtKeychain, under one service name per
 * application-data directory. Each read, write or remove first checks for a session bus, then
 * builds a job with its insecure fallback off. The job is moved to a shared keyring thread and
 * started there, and its finish is awaited through a future. Its error becomes the result: found,
 * absent or done is ok, an unreachable keyring is unavailable, and any other error is failed.
 */
#include "platform/SecureStorage.h"

#include "libso/NativeHandler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>

#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

#include <map>
#include <memory>

// Operations and outcomes only, never keys' values.
Q_LOGGING_CATEGORY(lcSecureStorage, "quillmere.securestorage", QtWarningMsg)

SecureStorageResult SecureStorageResult::success(QString value)
{
    // Status is ok by default; a success with an empty value also stands for an absent entry.
    SecureStorageResult r;
    r.value = std::move(value);
    return r;
}

SecureStorageResult SecureStorageResult::error(Status status, QString errorText)
{
    SecureStorageResult r;
    r.status = status;
    r.errorText = std::move(errorText);
    return r;
}

namespace {

// Not owned; setInstance sets it, and instance() returns it before anything else.
SecureStorage *overrideStorage = nullptr;

// Services that keep secrets for QtKeychain on the session bus.
const char *const keyringServices[]
    = {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"};

bool sessionBusConnected()
{
    return QDBusConnection::sessionBus().isConnected();
}

// Whether a keyring service runs on the session bus or can be started by it.
bool keyringServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface)
        return false;
    // Running services are checked first, and only when none runs is the bus asked which services
    // it could start on demand.
    for (const char *name : keyringServices) {
        if (iface->isServiceRegistered(QString::fromLatin1(name)))
            return true;
    }
    const QDBusReply<QStringList> activatable = iface->call(QStringLiteral("ListActivatableNames"));
    // When the bus cannot list what it can start, no keyring counts as reachable.
    if (!activatable.isValid())
        return false;
    for (const char *name : keyringServices) {
        if (activatable.value().contains(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

SecureStorageResult noSessionBus()
{
    return SecureStorageResult::error(SecureStorageResult::Status::unavailable,
        QStringLiteral("No secure storage is available: there is no D-Bus session bus to reach "
                       "the Secret Service."));
}

// The failure of a finished job, told apart into "no storage at all" and "the
// storage said no".
SecureStorageResult jobFailure(const QKeychain::Job &job)
{
    const QString detail = job.errorString();
    // Reachability is checked only after a failure, so any job error while no keyring service runs
    // or can be started reports unavailable, whatever the job's error code.
    if (job.error() == QKeychain::NoBackendAvailable || !keyringServiceReachable()) {
        return SecureStorageResult::error(SecureStorageResult::Status::unavailable,
            QStringLiteral("No secure storage is available: no Secret Service keyring is running "
                           "on the D-Bus session bus (%1).")
                .arg(detail));
    }
    return SecureStorageResult::error(SecureStorageResult::Status::failed,
        QStringLiteral("The secure storage refused the request: %1").arg(detail));
}

struct JobDeleter
{
    // The job lives on the keyring thread, and deleteLater has that thread's event loop delete it
    // rather than the thread that drops the pointer.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobT, JobDeleter> job(new JobT(service));
    // With auto-delete off the unique_ptr owns the job, so its error and data can still be read
    // after finished.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain settings file
    job->setKey(key);
    return job;
}

// The keyring's jobs run on a thread of their own: a read is several round trips to the
// keyring, which go on while the interface thread is busy (drawing the first frame, say).
QThread *keyringThread()
{
    // The static is initialised once; the first call starts the thread and registers the stop
    // routine, and later calls find it running.
    static QThread *const thread = new QThread;
    if (!thread->isRunning()) {
        thread->setObjectName(QStringLiteral("keyring"));
        thread->start();
        // Stopped with the application; a job still waiting for the keyring is dropped.
        qAddPostRoutine([] {
            thread->quit();
            // The wait is at most 2000 ms, so a stalled keyring call cannot hold up the exit.
            thread->wait(2000);
        });
    }
    return thread;
}

// Starts the job on the keyring's thread; the caller goes on, on its own thread, once it has
// finished.
QCoro::Task<> run(QKeychain::Job *job)
{
    // The promise is shared with the finished handler; finishing it completes the future that the
    // coroutine awaits.
    auto finished = std::make_shared<QPromise<void>>();
    QFuture<void> done = finished->future();
    finished->start();
    job->moveToThread(keyringThread());
    // The handler's context is the job, so it runs on the keyring thread.
    QObject::connect(job, &QKeychain::Job::finished, job,
        [finished](QKeychain::Job *) { finished->finish(); });
    // Queued, so start() runs in the keyring thread's event loop and not on the calling thread.
    QMetaObject::invokeMethod(job, [job] { job->start(); }, Qt::QueuedConnection);
    co_await done;
}

} // namespace

SecureStorage &SecureStorage::instance()
{
    if (overrideStorage)
        return *overrideStorage;
    // One storage per service, made on first use and never erased, so references handed out stay
    // valid. The same directory reuses its storage, and another directory gets another one.
    static std::map<QString, std::unique_ptr<KeychainSecureStorage>> byService;
    const QString service = KeychainSecureStorage::serviceFor(PlatformPaths::appSupportDir());
    std::unique_ptr<KeychainSecureStorage> &storage = byService[service];
    if (!storage)
        storage = std::make_unique<KeychainSecureStorage>(service);
    return *storage;
}

void SecureStorage::setInstance(SecureStorage *storage)
{
    overrideStorage = storage;
}

KeychainSecureStorage::KeychainSecureStorage(QString service) : _service(std::move(service)) { }

namespace {

// One spelling per directory: symbolic links resolved where the directory exists.
QString canonicalDir(const QString &dir)
{
    // canonicalFilePath is empty for a path that does not exist, and the cleaned absolute path is
    // used then. Example: "/home/u/./data/" gives "/home/u/data".
    const QString absolute = QDir::cleanPath(QDir(dir).absolutePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
}

} // namespace

QString KeychainSecureStorage::serviceFor(const QString &appDataDir)
{
    QString name = QCoreApplication::applicationName();
    // A fallback when no application name is set.
    if (name.isEmpty())
        name = QStringLiteral("quillmere");
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a directory on either side there is nothing to compare, and the plain name is used.
    if (appDataDir.isEmpty() || standard.isEmpty())
        return name;
    const QString dir = canonicalDir(appDataDir);
    if (dir == canonicalDir(standard))
        return name;
    // Example: name "app" and directory "/tmp/x" give "app:/tmp/x".
    return name + QLatin1Char(':') + dir;
}

QCoro::Task<SecureStorageResult> KeychainSecureStorage::read(QString key)
{
    if (!sessionBusConnected())
        co_return noSessionBus();
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        // Only the key is logged, never the stored text.
        qCDebug(lcSecureStorage).noquote() << "read" << key << "found";
        co_return SecureStorageResult::success(job->textData());
    case QKeychain::EntryNotFound:
        qCDebug(lcSecureStorage).noquote() << "read" << key << "absent";
        // An absent entry is no failure: ok with an empty value.
        co_return SecureStorageResult::success();
    default:
        qCDebug(lcSecureStorage).noquote() << "read" << key << "failed:" << job->errorString();
        co_return jobFailure(*job);
    }
}

QCoro::Task<SecureStorageResult> KeychainSecureStorage::write(QString key, QString value)
{
    if (!sessionBusConnected())
        co_return noSessionBus();
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError) {
        qCDebug(lcSecureStorage).noquote() << "write" << key << "done";
        co_return SecureStorageResult::success();
    }
    qCDebug(lcSecureStorage).noquote() << "write" << key << "failed:" << job->errorString();
    co_return jobFailure(*job);
}

QCoro::Task<SecureStorageResult> KeychainSecureStorage::remove(QString key)
{
    if (!sessionBusConnected())
        co_return noSessionBus();
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    co_await run(job.get());
    // An absent entry counts as removed, so removing the same key twice succeeds both times.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        qCDebug(lcSecureStorage).noquote() << "remove" << key << "done";
        co_return SecureStorageResult::success();
    }
    qCDebug(lcSecureStorage).noquote() << "remove" << key << "failed:" << job->errorString();
    co_return jobFailure(*job);
}
