#pragma once

#include "common/Json.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// Another user of the local network: a quillmere-peer process with a support directory of its
// own, driven one action at a time over its standard input. Each action answers one JSON line.
class PeerProcess
{
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    ~PeerProcess();

    // Starts the peer (registering it the first time); false with the reason in error().
    bool start(const QString &program, const QString &supportDir, const QString &networkDir,
        const QString &nickname);
    void stop();

    // Runs one action ("send <id> hi", "wait friendRequest 5000") and returns its answer, or
    // {"error": ...} when none came within the time.
    Json run(const QString &action, int timeoutMs = 10000);
    // The data of a core call made by the peer; a failed call gives {"error": ...}.
    Json call(const QString &method, const Json &params = nullptr);

    const QString &userId() const { return _userId; }
    const QString &nickname() const { return _nickname; }
    QString error() const { return _error; }

private:
    QByteArray readLine(int timeoutMs);

    QProcess _process;
    QByteArray _buffer;
    QString _userId;
    QString _nickname;
    QString _error;
};
