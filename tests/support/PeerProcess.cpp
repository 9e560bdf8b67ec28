/*
 * Drives a peer program as a child process over a line protocol on its standard input and output.
 * start launches it and reads one JSON greeting holding its user id. run writes one action line
 * and reads one JSON answer line, and call and waitForMessage are built on run. Output accumulates
 * in _buffer, which readLine splits at newlines, so a line arriving in pieces, or followed by
 * another, is kept for later reads. stop asks the peer to quit before killing it, and the
 * destructor stops it.
 */
#include "PeerProcess.h"

#include <algorithm>

#include <QDeadlineTimer>
#include "BuildPaths.h"

PeerProcess::~PeerProcess()
{
    stop();
}

QString PeerProcess::program()
{
    return buildFile(QUILLMERE_PEER);
}

bool PeerProcess::start(const QString &supportDir, const QString &networkDir,
    const QString &nickname, const QStringList &options)
{
    // Stopping first ends any earlier peer, and clearing the buffer keeps its leftover output from
    // being read as the new greeting.
    stop();
    _buffer.clear();
    _userId.clear();
    _error.clear();
    _nickname = nickname;
    _process.setProgram(program());
    _process.setArguments(QStringList {QStringLiteral("--support"), supportDir,
                              QStringLiteral("--network"), networkDir,
                              QStringLiteral("--nickname"), nickname,
                              QStringLiteral("--test-core")}
        + options);
    // Standard error goes to the test's own output, leaving standard output only for protocol
    // lines.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start();
    if (!_process.waitForStarted(10000)) {
        _error = _process.errorString();
        return false;
    }
    const QByteArray hello = readLine(20000);
    const Json info = Json::parse(hello.toStdString(), nullptr, false);
    // The greeting must be an object with a non-empty string user_id; otherwise the peer is
    // stopped and _error keeps the line received.
    if (!info.is_object() || !info.value("user_id", Json()).is_string()
        || info["user_id"].get<std::string>().empty()) {
        _error = QStringLiteral("no greeting from the peer: ") + QString::fromUtf8(hello);
        stop();
        return false;
    }
    _userId = QString::fromStdString(info["user_id"].get<std::string>());
    return true;
}

void PeerProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.write("quit\n");
    // Closing input after "quit" also gives the peer end of file.
    _process.closeWriteChannel();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(2000);
    }
}

void PeerProcess::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished(5000);
}

QByteArray PeerProcess::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = _buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = _buffer.left(end);
            _buffer.remove(0, end + 1);
            return line;
        }
        if (deadline.hasExpired())
            return {};
        // Once the process has ended, output it wrote earlier is drained; when none is left, an
        // empty line is returned.
        if (_process.state() == QProcess::NotRunning) {
            // What it wrote before it ended may still be waiting.
            const QByteArray rest = _process.readAllStandardOutput();
            if (rest.isEmpty())
                return {};
            _buffer += rest;
            continue;
        }
        // At least 1 ms is waited, so an almost spent deadline still gets one read.
        if (_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            _buffer += _process.readAllStandardOutput();
    }
}

Json PeerProcess::run(const QString &action, int timeoutMs)
{
    if (_process.state() == QProcess::NotRunning)
        return Json {{"error", "the peer is not running"}};
    _process.write(action.toUtf8() + '\n');
    _process.waitForBytesWritten(2000);
    const QByteArray line = readLine(timeoutMs);
    const Json answer = Json::parse(line.toStdString(), nullptr, false);
    // An empty line, from a timeout or an ended peer, or unparsable text both become an error
    // object naming the action.
    if (line.isEmpty() || answer.is_discarded())
        return Json {{"error", "no answer to \"" + action.toStdString() + "\""}};
    return answer;
}

Json PeerProcess::waitForMessage(const std::string &clientMessageId, int timeoutMs)
{
    const Json pushed = waitForMessage(
        [&](const Json &m) { return m.value("client_message_id", std::string()) == clientMessageId; },
        timeoutMs);
    return pushed.contains("payload") ? pushed
                                      : Json {{"error", "no push of message " + clientMessageId}};
}

Json PeerProcess::waitForMessage(const std::function<bool(const Json &)> &matches, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each round asks the peer to wait the remaining time: with 3000 ms left it sends "wait
        // chatMessageNew 3000" and reads for 13000 ms, giving the peer 10 s to answer.
        const qint64 left = std::max<qint64>(1, deadline.remainingTime());
        const Json pushed = run(QStringLiteral("wait chatMessageNew %1").arg(left), int(left) + 10000);
        // An answer without payload, such as an error or the peer's own timeout, ends the wait and
        // is returned as it is.
        if (!pushed.contains("payload"))
            return pushed;
        // Pushes with no matching message are dropped, and the loop waits again until the
        // deadline.
        for (const Json &m : pushed["payload"]) {
            if (matches(m)) {
                // The matching message alone, as the first of the push.
                Json found = pushed;
                found["payload"] = Json::array({m});
                return found;
            }
        }
    }
    return Json {{"error", "no matching push"}};
}

Json PeerProcess::call(const quillmere::MethodSpec &method, const Json &params)
{
    // The peer splits an action into words and joins the parameters again with one blank, so a
    // text in them keeps its words but not a run of blanks.
    const QString text = params.is_null() ? QString() : QString::fromStdString(params.dump());
    const Json answer = run(QStringLiteral("call ") + nameOf(method) + QLatin1Char(' ') + text);
    // A non-object answer, or one whose code is missing or non-zero, becomes an error holding the
    // whole answer's text.
    if (!answer.is_object() || answer.value("code", -1) != 0)
        return Json {{"error", answer.dump()}};
    return answer.value("data", Json());
}
