#pragma once

#include <algorithm>

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <nlohmann/json.hpp>

// A quillmere-peer process driven line by line; each action answers one JSON line.
class PeerProcess
{
public:
    using Json = nlohmann::ordered_json;

    bool start(const QString &support, const QString &network, const QString &nickname)
    {
        _process.setProgram(QUILLMERE_PEER);
        _process.setArguments({"--support", support, "--network", network, "--nickname", nickname});
        _process.start();
        if (!_process.waitForStarted(10000))
            return false;
        const Json hello = line(20000);
        userId = hello.value("user_id", "");
        return !userId.empty();
    }
    // Ends the process (it keeps its identity for the next start with the same directory).
    void stop()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.write("quit\n");
            if (!_process.waitForFinished(5000))
                _process.kill();
            _process.waitForFinished(2000);
        }
    }
    ~PeerProcess() { stop(); }
    // One action and its answer line.
    Json run(const std::string &action, int timeoutMs = 10000)
    {
        _process.write((action + "\n").c_str());
        _process.waitForBytesWritten(2000);
        return line(timeoutMs);
    }

    std::string userId;

private:
    Json line(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!_process.canReadLine() && !deadline.hasExpired())
            _process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        if (!_process.canReadLine())
            return Json();
        const Json parsed
            = Json::parse(_process.readLine().trimmed().toStdString(), nullptr, false);
        return parsed.is_discarded() ? Json() : parsed;
    }
    QProcess _process;
};
