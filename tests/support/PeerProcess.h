#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "TestMethods.h"

using Json = nlohmann::ordered_json;

// Another user of the local network: a quillmere-peer process with a support directory of its
// own, driven one action at a time over its standard input. Each action answers one JSON line.
// The peer keeps its identity in its directory, so a later start there is the same user.
class PeerProcess
{
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    ~PeerProcess();

    // The quillmere-peer that this build made.
    static QString program();

    // Starts the peer (registering it the first time); false with the reason in error().
    // options go to quillmere-peer as they are ("--clock", "<ms>", say).
    bool start(const QString &supportDir, const QString &networkDir, const QString &nickname,
        const QStringList &options = {});
    // Ends the process; it may be started again.
    void stop();
    // Ends the process at once, as a kill does: its core closes nothing.
    void kill();
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }
    qint64 processId() const { return _process.processId(); }

    // Runs one action ("send <id> hi", "wait friendRequest 5000") and returns its answer, or
    // {"error": ...} when none came within the time.
    Json run(const QString &action, int timeoutMs = 10000);
    Json run(const std::string &action, int timeoutMs = 10000)
    {
        return run(QString::fromStdString(action), timeoutMs);
    }
    Json run(const char *action, int timeoutMs = 10000)
    {
        return run(QString::fromUtf8(action), timeoutMs);
    }
    // Runs "call <method> <params>": the peer's core call of the method with the parameters'
    // text (the empty text, an identifier, a JSON text), answered whole.
    Json runCall(
        const quillmere::MethodSpec &method, const std::string &params = {}, int timeoutMs = 10000)
    {
        std::string action = std::string("call ") + method.name;
        if (!params.empty())
            action += ' ' + params;
        return run(action, timeoutMs);
    }
    // The first chatMessageNew pushed to the peer within the time that holds this message, as
    // "wait chatMessageNew" answers it with that message alone in its payload; pushes of other
    // messages (a receipt's update of the peer's own, say) are passed over. {"error": ...} when
    // none came.
    Json waitForMessage(const std::string &clientMessageId, int timeoutMs);
    // The same for the first pushed message that matches.
    Json waitForMessage(const std::function<bool(const Json &)> &matches, int timeoutMs);
    // The data of a core call made by the peer; a failed call gives {"error": ...}.
    Json call(const quillmere::MethodSpec &method, const Json &params = nullptr);

    const QString &userId() const { return _userId; }
    std::string userIdUtf8() const { return _userId.toStdString(); }
    const QString &nickname() const { return _nickname; }
    const QString &error() const { return _error; }

private:
    QByteArray readLine(int timeoutMs);

    QProcess _process;
    QByteArray _buffer;
    QString _userId;
    QString _nickname;
    QString _error;
};
