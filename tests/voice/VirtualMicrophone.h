#pragma once

// A PulseAudio server of the test's own, in a temporary directory: a virtual microphone that
// sounds a sine tone, and a sink that plays into nothing. The process's audio goes to it
// (PULSE_SERVER) from the moment it is started, so start it before anything opens audio.
// Servers of tests that run at the same time are apart.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Ends a helper process: asked first, then killed if it does not go.
inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(1000);
}

class VirtualMicrophone
{
public:
    ~VirtualMicrophone() { stop(); }

    // "" when running, else what failed.
    QString start(int frequencyHz)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            return QStringLiteral("pulseaudio is not installed (tools/deps.sh installs it)");
        if (!_dir.isValid())
            return QStringLiteral("no temporary directory");
        const QString socket = _dir.filePath(QStringLiteral("native"));
        qputenv("PULSE_RUNTIME_PATH", _dir.path().toUtf8());
        qputenv("PULSE_STATE_PATH", _dir.path().toUtf8());
        qputenv("PULSE_CONFIG_PATH", _dir.path().toUtf8());
        // Off the session bus: a server there takes its one bus name, and a second test's
        // server, started while the first runs, then ends at once.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + _dir.filePath(QStringLiteral("no-bus")));
        _process.setProcessEnvironment(env);
        _process.setProgram(program);
        _process.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disable-shm=yes"),
            QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=") + socket,
            QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=speakers"),
            QStringLiteral("-L"),
            QStringLiteral("module-sine-source source_name=microphone rate=8000 frequency=%1")
                .arg(frequencyHz),
            QStringLiteral("-L"), QStringLiteral("module-always-sink")});
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        if (!_process.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + _process.errorString();
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
            return QStringLiteral("pulseaudio made no socket: ") + QString::fromUtf8(_process.readAll());
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
        // The tone is the default input, the null sink the default output.
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("microphone")});
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        return {};
    }

    void stop() { stopProcess(_process); }

private:
    QTemporaryDir _dir;
    QProcess _process;
};
