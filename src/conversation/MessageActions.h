#pragma once

#include "models/Message.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class ChatHistoryModel;
class ConversationContext;
class MessageSelection;
class MessageSheets;

// The actions on a message of the open conversation: the rules of the actions
// menu (which actions a message offers, what recall, edit and save check
// first), the actions themselves, and burn-after-reading (the read reported on
// a tap, the countdowns moving while a burn runs).
class MessageActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")

public:
    // In menu order.
    enum Action { React, Forward, MultiSelect, Reply, Quote, Copy, Save, Recall, Edit, Details };
    Q_ENUM(Action)

    static constexpr int recallWindowMinutes = 2;
    static constexpr int editWindowMinutes = 5;

    // --- the rules ---
    // The twelve reaction emoji, in menu order.
    Q_INVOKABLE static QStringList reactionEmoji();
    // Whole minutes from the message's time to now, truncated toward zero.
    static qint64 ageMinutes(qint64 timestampMs, qint64 nowMs);
    // A recalled or burned message, or a burn-after-reading one, has no menu.
    static bool isActionable(const Message &m);
    // The offered actions in menu order, from React, Forward, Reply, Quote, Copy,
    // Save, Recall, Edit, Details (always); empty when not actionable.
    // fileExists tells whether a local asset file is there (Forward of media).
    static QList<Action> offered(const Message &m, bool isMine, qint64 nowMs,
        const std::function<bool(const QString &path)> &fileExists);
    // The extension a saved copy gets: the image's own file_ext when it is a safe
    // one (else ".jpg"), ".mp4" for a video, the file name's last extension for a
    // file ("" without one), "" for any other kind.
    static QString saveExtension(const Message &m);
    // The action's name in lower camel case ("multiSelect").
    Q_INVOKABLE static QString nameOf(MessageActions::Action action);

    // --- the actions ---
    MessageActions(ConversationContext *conversation, ChatHistoryModel *model,
        MessageSelection *selection, MessageSheets *sheets);

    // What the menu offers for a loaded message, in menu order: offered() with
    // MultiSelect after Forward (after React without Forward). Empty for a
    // recalled, burned or burn-after-reading message (no menu: a long press
    // enters multi-select).
    QList<Action> offeredFor(const QString &key) const;
    // The same as numbers, for the menu.
    Q_INVOKABLE QVariantList actionsFor(const QString &key) const;
    // A menu entry was chosen (the menu has closed). React needs an emoji: react().
    Q_INVOKABLE void run(MessageActions::Action action, const QString &key);

    Q_INVOKABLE void react(const QString &key, const QString &emoji);
    Q_INVOKABLE void copy(const QString &key);
    Q_INVOKABLE void forward(const QString &key);
    Q_INVOKABLE void save(const QString &key);
    Q_INVOKABLE void recall(const QString &key);
    // Checks the window, then asks the view for the edit dialog (editRequested).
    void startEdit(const QString &key);
    // The dialog's Confirm.
    Q_INVOKABLE void edit(const QString &key, const QString &text);
    Q_INVOKABLE void resend(const QString &key);

    // --- burn after reading ---
    // A tap on a burn message (not a video) or on its whole-row cover: the read is reported
    // once (BurnState).
    Q_INVOKABLE void startBurn(const QString &key);
    // A tap on the cover of a burn image or video.
    Q_INVOKABLE void revealBurnMedia(const QString &key);
    // The countdown labels move once a second while a started burn counts down.
    bool burnTickerActive() const { return _burnTicker.isActive(); }
    // The tick itself (tests).
    void tickBurnCountdowns();

    // The conversation opens and closes; reset drops work under way for the old one.
    void open() { _open = true; }
    void close();
    void reset();

signals:
    // The view opens the edit dialog pre-filled with text.
    void editRequested(const QString &key, const QString &text);
    // The composer replies to the message.
    void replyRequested(const QString &key);
    // Test hooks: a recall or an edit finished.
    void actionFinished(const QString &action, bool ok);

private:
    QCoro::Task<> runRecall(Message m);
    QCoro::Task<> runEdit(Message m, QString text);
    void updateBurnTicker();
    void showError(const QString &message) const;

    ConversationContext *_conversation;
    ChatHistoryModel &_model;
    MessageSelection *_selection;
    MessageSheets *_sheets;
    QTimer _burnTicker;
    bool _open = false;
    // Bumped by every reset: an answer for an earlier conversation is dropped.
    quint64 _generation = 0;
};
