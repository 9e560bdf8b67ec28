/*
 * revealInFinder first asks the session bus's FileManager1 service to show the file selected. It
 * falls back to starting the opener program on the file's folder only when that service is neither
 * registered nor activatable, or when it answers with an error. The opener's name lives in one
 * function-local static that setRevealOpener replaces and each fallback reads as it starts the
 * process. startProcess turns QProcess's asynchronous start into a single awaited bool.
 * revealInFinder then waits up to 30 seconds and hands a still-running process to its own finished
 * signal for deletion.
 */
#include "services/RevealInFinder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <memory>

// The default level is QtWarningMsg, so the qCDebug messages below stay hidden unless this
// category is enabled.
Q_LOGGING_CATEGORY(lcReveal, "quillmere.utils", QtWarningMsg)

namespace {

// A function-local static is built on first use and shared by the setter, the getter and every
// reveal.
QString &opener()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}

// One signal for "started" and "failed to start", so a failure answers at once.
class StartWatch : public QObject
{
    Q_OBJECT
public:
    explicit StartWatch(QProcess *process)
    {
        connect(process, &QProcess::started, this, [this] { emit done(true); });
        // Only FailedToStart counts; a crash or timeout comes after started, which has already
        // answered true.
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                emit done(false);
        });
    }
signals:
    void done(bool started);
};

QCoro::Task<bool> startProcess(QProcess *process, QString program, QStringList arguments)
{
    // The watch connects before start(), so a signal raised inside start() cannot be missed.
    StartWatch watch(process);
    process->start(program, arguments);
    // start() may settle synchronously; only the Starting state needs to await done.
    if (process->state() == QProcess::Running)
        co_return true;
    if (process->state() == QProcess::NotRunning)
        co_return false;
    co_return co_await qCoro(&watch, &StartWatch::done);
}

constexpr auto kFileManagerService = "org.freedesktop.FileManager1";

// The desktop's file manager shows the file selected (the freedesktop FileManager1
// interface), where one is running or can be started on the session bus.
QCoro::Task<bool> showInFileManager(QString filePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *busInterface = bus.isConnected() ? bus.interface() : nullptr;
    const QString service = QString::fromLatin1(kFileManagerService);
    // Both bus queries are answered synchronously before ShowItems is sent.
    if (!busInterface
        || (!busInterface->isServiceRegistered(service).value()
            && !busInterface->activatableServiceNames().value().contains(service)))
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service,
        QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    call.setArguments({QStringList {QUrl::fromLocalFile(filePath).toString()}, QString()});
    // The call times out after 10000 ms; the watcher lives in the coroutine frame across the
    // await.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 10000));
    // Awaiting finished on an already finished call would never resume.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    if (watcher.isError()) {
        qCDebug(lcReveal) << "revealInFinder: the file manager refused:" << watcher.error().name();
        co_return false;
    }
    co_return true;
}

} // namespace

void setRevealOpener(const QString &program)
{
    opener() = program;
}

QString revealOpener()
{
    return opener();
}

QCoro::Task<bool> revealInFinder(QString filePath)
{
    // A relative path is resolved against the current working directory before it becomes a URL.
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    if (co_await showInFileManager(absolute))
        co_return true;
    // For example, "/home/u/notes/a.txt" gives the folder "/home/u/notes".
    const QString folder = QFileInfo(absolute).absolutePath();
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // (GCC 12 rejects a braced list inside a co_await expression.)
    QStringList arguments;
    arguments.append(folder);
    // The opener is read at this point, so a later setRevealOpener affects only later reveals.
    const bool started = co_await startProcess(process.get(), opener(), arguments);
    if (!started) {
        qCDebug(lcReveal) << "revealInFinder: the opener could not be started";
        co_return false;
    }
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get()).waitForFinished(std::chrono::seconds(30));
    if (process->state() != QProcess::NotRunning) {
        // Still running: let it finish on its own rather than kill it.
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    }
    // True once started; the exit code is not looked at.
    co_return true;
}

#include "RevealInFinder.moc"
