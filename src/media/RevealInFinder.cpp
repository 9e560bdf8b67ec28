/*
 * Opens the folder that holds a file by running an opener program, "xdg-open" unless
 * setRevealOpener changed it, with the folder as its one argument. startProcess waits until the
 * process has started or failed to start, using StartWatch's single signal. revealInFinder then
 * waits up to 30 seconds for the opener to exit. An opener still running after that is left to
 * finish and deletes itself. True means only that the opener started.
 */
#include "media/RevealInFinder.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <memory>

Q_LOGGING_CATEGORY(lcReveal, "quillmere.utils", QtWarningMsg)

namespace {

// One program name shared by every call; setRevealOpener changes it for all later reveals.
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
    // done(false) comes only for FailedToStart; other process errors do not answer.
    explicit StartWatch(QProcess *process)
    {
        connect(process, &QProcess::started, this, [this] { emit done(true); });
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
    // The watch is connected before start(), so a start or failure reported later is not missed.
    StartWatch watch(process);
    process->start(program, arguments);
    // start() may already have settled the state; the signal is awaited only while it is still
    // Starting.
    if (process->state() == QProcess::Running)
        co_return true;
    if (process->state() == QProcess::NotRunning)
        co_return false;
    co_return co_await qCoro(&watch, &StartWatch::done);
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
    // The path is made absolute first, so a relative file name gives an absolute folder.
    const QString folder = QFileInfo(QFileInfo(filePath).absoluteFilePath()).absolutePath();
    auto process = std::make_unique<QProcess>();
    // The opener's standard streams go to the null device, so nothing is inherited and no pipe
    // fills up.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // (GCC 12 rejects a braced list inside a co_await expression.)
    QStringList arguments;
    arguments.append(folder);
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
    co_return true;
}

#include "RevealInFinder.moc"
