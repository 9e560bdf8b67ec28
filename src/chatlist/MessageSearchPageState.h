#pragma once

#include "models/Message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// One emphasised or plain piece of a result's text.
struct HighlightSpan
{
    QString text;
    bool emphasised = false;
    bool operator==(const HighlightSpan &) const = default;
};

// Rows of found messages, named from the conversation list.
class MessageSearchResultModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Name
    {
        QString avatar;
        QString name;
    };
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        ShownNameRole,
        AvatarUrlRole,
        IsGroupRole,
        TextRole,
        TimestampRole,
    };
    Q_ENUM(Role)

    explicit MessageSearchResultModel(const QHash<QString, Name> *names, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_messages.size()); }
    const QList<Message> &messages() const { return _messages; }
    void replaceAll(const QList<Message> &messages);
    QString shownName(const Message &m) const;

signals:
    void countChanged();

private:
    const QHash<QString, Name> *_names;
    QList<Message> _messages;
};

// State of the message search screen: the debounced query, the core's
// matches and the names of their conversations.
class MessageSearchPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(MessageSearchResultModel *results READ results CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The query as typed, trimmed.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(int debounceInterval READ debounceInterval WRITE setDebounceInterval NOTIFY
            debounceIntervalChanged)
public:
    static constexpr int searchLimit = 100;

    explicit MessageSearchPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MessageSearchResultModel *results() { return &_results; }
    bool loading() const { return _loading; }
    QString query() const { return _query; }
    int debounceInterval() const { return _debounce.interval(); }
    void setDebounceInterval(int ms);

    Q_INVOKABLE void onSearchChanged(const QString &text);
    void search(const QString &keyword);
    void loadConversationNames();
    Q_INVOKABLE void openResult(int row);

    // The text shown for a message: content.text when content is a JSON
    // object with a text "text", else the raw content.
    static QString messageText(const Message &message);
    // Non-overlapping case-insensitive occurrences of keyword, from the start.
    static QList<HighlightSpan> highlight(const QString &text, const QString &keyword);
    // The spans as styled text, every piece escaped.
    Q_INVOKABLE QString highlightMarkup(
        const QString &text, const QString &keyword, const QColor &color) const;
    // The time label of a result seen at nowMs.
    static QString formatTime(qint64 timeMs, qint64 nowMs);
    Q_INVOKABLE QString formatTime(qint64 timeMs) const;

signals:
    void pageChanged();
    void loadingChanged();
    void queryChanged();
    void debounceIntervalChanged();

private:
    QPointer<QQuickItem> _page;
    QHash<QString, MessageSearchResultModel::Name> _names;
    MessageSearchResultModel _results {&_names};
    bool _loading = false;
    QString _query;
    QString _pendingKeyword;
    QTimer _debounce;
};
