#pragma once

#include "models/Message.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

// Burn-after-reading on this device: the process-wide set of the messages whose burn this run
// started (their key "<sender_id>:<client_message_id>" once CoreApi::Chat::markBurnRead went out, or a
// video once revealed), the report itself, and the rules the bubble draws by.
//
// A report that fails takes its key out again for another user's message: the message is
// covered once more and the next tap reports again. The user's own burn messages are never
// covered; their key stays, so a tap reports them once per run.
class BurnState : public QObject
{
    Q_OBJECT

public:
    static BurnState &instance();

    bool isTriggered(const QString &key) const { return _triggered.contains(key); }

    // Reports the read once: nothing when the key is in the set.
    void startBurn(const Message &m, qint64 ttl, bool isMine);
    // A video: the key goes into the set and the message is published as chatMessageNew (the
    // conversation merges it and the video view takes over); anything else: startBurn.
    void revealBurnMedia(const Message &m, qint64 ttl, bool isMine);

    // --- the bubble's rules ---
    // burn_expire_at of the metadata as a whole number of ms, when it is a number.
    static std::optional<qint64> expireAt(const Message &m);
    // The key is in the set, or the metadata is an object holding burn_expire_at.
    bool isStarted(const Message &m) const;
    // Media ("image", "video", "voice", "file") once fetched with a file; anything else always.
    static bool isContentReady(const Message &m);
    // "<n>s": the time left from burn_expire_at rounded up ("0s" below 1), else the ttl.
    static QString countdownLabel(const Message &m, qint64 ttl, qint64 nowMs);
    // What the bubble draws: {cover: "" | "row" | "media", started, countdown ("" without a
    // label), coverText (the whole-row cover's line), mediaText (the media cover's second line),
    // ttl}. ttl is 0 for a message that is no burn message (or recalled or burned).
    QVariantMap display(const Message &m, qint64 ttl, bool isMine, qint64 nowMs) const;

    // Tests start from an empty set.
    void resetForTests() { _triggered.clear(); }

signals:
    // A key entered or left the set: its row is drawn again.
    void triggeredChanged(const QString &key);
    // A report finished (tests).
    void reportFinished(const QString &key, bool ok);

private:
    BurnState() = default;
    QCoro::Task<> report(Message m, qint64 ttl, bool isMine);

    QSet<QString> _triggered;
};
