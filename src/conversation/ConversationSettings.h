#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ConversationContext;
template<typename T> class SettingWriter;

// The open conversation's own settings: muted (kv "conversationMuted") and the
// burn-after-reading time (kv "chatBurnTtl:<id>"). A choice shows at once and is
// then stored (SettingWriter: a refused store shows the stored value again with
// the failure toast; the last choice wins). A write still under way after a
// switch ends for its own conversation.
class ConversationSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    // The burn time in seconds, 0 = off; the button's label ("15s", "" when off)
    // and the sheet's six choices {label, seconds}.
    Q_PROPERTY(int burnTtl READ burnTtl NOTIFY burnTtlChanged)
    Q_PROPERTY(QString burnTtlLabel READ burnTtlLabel NOTIFY burnTtlChanged)
    Q_PROPERTY(QVariantList burnChoices READ burnChoices NOTIFY burnChoicesChanged)

public:
    explicit ConversationSettings(ConversationContext *conversation);
    ~ConversationSettings() override;

    bool muted() const { return _muted; }
    int burnTtl() const { return int(_burnTtl); }
    QString burnTtlLabel() const;
    QVariantList burnChoices() const;

    // The conversation opens: its stored values are read; the writers work until close().
    void open();
    void close() { _open = false; }
    // Another conversation opens: nothing of the old one shows.
    void reset();

    // The options sheet's Mute / Unmute.
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setBurnTtl(int seconds);
    // The writers kept (tests): the shown conversation's and those still writing.
    int settingWriterCount() const { return int(_muteWriters.size() + _burnTtlWriters.size()); }

signals:
    void mutedChanged();
    void burnTtlChanged();
    void burnChoicesChanged();
    // For "mute" and "burnTtl": the last of a run of writes finished (tests).
    void writeFinished(const QString &setting, bool ok);

private:
    template<typename T> using Writers = QHash<QString, std::shared_ptr<SettingWriter<T>>>;
    SettingWriter<bool> &muteWriter();
    SettingWriter<qint64> &burnTtlWriter();
    // Drops the writers with nothing under way, but the shown conversation's.
    void dropIdleWriters();
    void showMuted(bool muted);
    void showBurnTtl(qint64 seconds);

    ConversationContext *_conversation;
    bool _open = false;
    bool _muted = false;
    qint64 _burnTtl = 0;
    // By conversation; a writer is dropped once idle and its conversation is not the one shown.
    Writers<bool> _muteWriters;
    Writers<qint64> _burnTtlWriters;
};
