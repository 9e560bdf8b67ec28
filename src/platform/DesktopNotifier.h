#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

// One notification to post. Title and body are plain text as the core gave them.
struct DesktopNotification
{
    quint32 id = 0; // the same for every notification of one conversation
    QString title;
    QString body;
    QString payload; // "P:<conversation id>" or "G:<conversation id>"
    bool silent = false; // post without sound

    bool operator==(const DesktopNotification &) const = default;
};

// Posts desktop notifications.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    // Posts (or replaces the earlier notification with the same id); true when
    // the platform accepted it.
    virtual QCoro::Task<bool> notify(DesktopNotification notification) = 0;
};

// Notifications over the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). A later notification
// with the same id replaces the earlier one while it is still shown.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QObject *parent = nullptr);

    QCoro::Task<bool> notify(DesktopNotification notification) override;

    // The body as the server must receive it: with &, < and > escaped when the
    // server interprets markup in bodies ("body-markup"), unchanged otherwise.
    static QString bodyForServer(const QString &text, bool serverHasBodyMarkup);

private slots:
    void onNotificationClosed(uint serverId, uint reason);
    void onActionInvoked(uint serverId, const QString &action);

private:
    // The server's capabilities; nullopt while they could not be asked.
    QCoro::Task<std::optional<QStringList>> capabilities();

    QHash<quint32, quint32> _serverIds; // our id -> the server's id of the shown one
    std::optional<QStringList> _capabilities;
};
