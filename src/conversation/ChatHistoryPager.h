#pragma once

#include "conversation/ChatHistoryModel.h"
#include "models/Message.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ConversationContext;
class ConversationPolicy;
class QQuickItem;

// What a tap on a picture of the conversation opens in the gallery.
struct ImageGalleryPages
{
    // Asset identifiers, oldest first.
    QStringList items;
    // The message of each item (sender:client message id).
    QStringList keys;
    int index = -1;
    bool isBurn = false;
};

// The history of the open conversation in its model: the first page and the
// older and newer pages as the list scrolls, the historical view (a window
// around a message, with the pill that leads back to the latest), jumps to a
// message, and pushed messages merged in. The conversation's state starts and
// ends it with the conversation.
class ChatHistoryPager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")
    // The first page is being read (a spinner instead of the list).
    Q_PROPERTY(bool loading READ loading NOTIFY historyStateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY historyStateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY historyStateChanged)
    // The end item above the oldest message: "" or "No more messages", shown
    // only when no older page remains.
    Q_PROPERTY(QString endText READ endText NOTIFY historyStateChanged)
    Q_PROPERTY(bool inHistoricalView READ inHistoricalView NOTIFY historyStateChanged)
    Q_PROPERTY(int newMessageCount READ newMessageCount NOTIFY historyStateChanged)
    // The pill's first part: "{count} new messages", "" at 0.
    Q_PROPERTY(QString pillText READ pillText NOTIFY historyStateChanged)
    // "Back to latest".
    Q_PROPERTY(QString pillActionText READ pillActionText NOTIFY historyStateChanged)
    // Until the first frame that shows the latest rows: only the rows that fill
    // the view are read, and the list makes no items beyond them.
    Q_PROPERTY(bool firstScreen READ firstScreen NOTIFY historyStateChanged)
    // Set by a view whose message list reports its first frame (endFirstScreen).
    Q_PROPERTY(bool viewReportsFirstFrame MEMBER _viewReportsFirstFrame NOTIFY
            viewReportsFirstFrameChanged)

public:
    ChatHistoryPager(
        ConversationContext *conversation, ConversationPolicy *policy, ChatHistoryModel *model);

    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    bool hasNewer() const { return _hasNewer; }
    QString endText() const;
    bool inHistoricalView() const { return _historical; }
    int newMessageCount() const { return _newMessageCount; }
    QString pillText() const;
    QString pillActionText() const;
    bool firstScreen() const { return _firstScreen; }

    // Opening: the first read fills the view only when a shown window's list
    // reports its first frame; openingAtTarget keeps the loads from scrolling
    // away from the message the screen opens at.
    void open(bool openingAtTarget);
    // The entry on the core's side is over.
    void entered() { _openingAtTarget = false; }
    void close();
    // Another conversation opens: every state of the old one is dropped, and
    // work still under way for it ends without effect.
    void reset();

    // The rows read first while firstScreen holds, for a view of that height
    // (0: not known).
    static int firstScreenRows(qreal viewHeight);
    // The view's first frame with the rows is out: the rest of the first page
    // is read and the list fills its cache.
    Q_INVOKABLE void endFirstScreen();

    void loadMessages();
    void loadOlderMessages();
    void loadNewerMessages();
    // The view reports the smallest and greatest row index it shows.
    Q_INVOKABLE void visibleRangeChanged(int minIndex, int maxIndex);
    Q_INVOKABLE void scrollToLatest(bool animated = true);
    // The reader moved the list (keys, a drag): the scrolls still scheduled (after a load, a
    // jump, a merge) are dropped, and until the reader is back at the latest message a read of
    // the latest page (the entry's, a reload) leaves the list where the reader put it.
    Q_INVOKABLE void readerMoved()
    {
        ++_jumpSerial;
        _readerAway = true;
    }
    // The pill: leave the historical view and read the latest page.
    Q_INVOKABLE void backToLatest() { exitHistoricalView(); }
    void exitHistoricalView();
    void openAtMessage(const QString &senderId, const QString &clientMessageId);
    // A tap on a reply quote; key "<sender_id>:<client_message_id>".
    Q_INVOKABLE void jumpToMessage(const QString &key);
    void mergeIncomingMessages(const QList<Message> &messages);

    // The gallery for the picture of the message key: every loaded picture that
    // is ready (burn pictures aside), oldest first, at the tapped one; a burn
    // picture alone. index is
    // -1 when the tapped message is no ready picture of the list.
    static ImageGalleryPages imagesFromList(const QList<Message> &newestFirst, const QString &key);
    // A tap on a picture: the gallery opens over the window of context.
    Q_INVOKABLE void openImageFromList(QQuickItem *context, const QString &key);

    // Delays of the pager's timers, in ms (tests make them short).
    struct Timings
    {
        int scrollAfterLoad = 100;
        int scrollAfterMerge = 50;
        int scrollAnimation = 300;
        int openHighlight = 2000;
        int openAnimation = 300;
        int jumpHighlight = 1500;
        int jumpAnimation = 400;
        int newerPagesAfter = 500;
    };
    void setTimings(const Timings &t) { _timings = t; }
    const Timings &timings() const { return _timings; }

    // Page sizes.
    static constexpr int firstPageSize = 50;
    static constexpr int olderPageSize = 30;
    static constexpr int newerPageSize = 30;
    static constexpr int contextHalfWindow = 25;
    static constexpr int endLabelMinimum = 12;

signals:
    void historyStateChanged();
    void viewReportsFirstFrameChanged();
    // The view moves the list so that row index sits at alignment (a fraction
    // of the view's height from the bottom), by a jump or an animation.
    void positionRequested(int index, qreal alignment, bool animated, int durationMs);

private:
    QCoro::Task<> runOlder();
    bool loadContext(const QString &senderId, const QString &clientMessageId);
    void setHistorical(bool on);
    void highlight(const QString &key, int ms);
    void requestPosition(int index, qreal alignment, bool animated, int durationMs);
    void changed() { emit historyStateChanged(); }
    void showError(const QString &message) const;
    int firstReadLimit() const;

    ConversationContext *_conversation;
    ConversationPolicy *_policy;
    ChatHistoryModel &_model;
    Timings _timings;
    QTimer _firstFrameFallback;

    // Bumped by every reset: work started for an earlier conversation checks it.
    quint64 _generation = 0;
    bool _viewReportsFirstFrame = false;
    bool _firstScreen = false;
    bool _closed = false;
    bool _loading = false;
    bool _loadingMore = false;
    bool _hasMore = true;
    bool _olderPagesRequested = false;
    bool _historical = false;
    bool _hasNewer = false;
    bool _loadingNewer = false;
    int _newMessageCount = 0;
    // The messages counted in _newMessageCount, by key.
    QSet<QString> _countedNew;
    bool _openingAtTarget = false;
    int _highlightSerial = 0;
    // Bumped by every jump to a message: a scroll to the latest message
    // scheduled before it is dropped.
    int _jumpSerial = 0;
    bool _readerAway = false;
};
