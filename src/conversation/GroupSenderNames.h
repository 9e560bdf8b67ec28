#pragma once

#include "models/GroupMemberSimpleInfo.h"
#include "models/Message.h"
#include "models/UserSimpleInfo.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The names and pictures of a group's senders, and the count of its joined members. Only the
// members the rows name are read, by their ids and at most idsPerRead at a time, never the whole
// member map; each is asked once until the members are read again. Those who left keep the name
// they were last read with; a sender no member read knows is named from the record the core keeps
// of the users it has met. The user's remark for a member comes before the member's own names.
class GroupSenderNames : public QObject
{
    Q_OBJECT

public:
    // groupId: the group the names are of, read at every call (empty: none, nothing is read).
    explicit GroupSenderNames(std::function<QString()> groupId, QObject *parent = nullptr);

    // The most members one read asks for.
    static constexpr int idsPerRead = 1000;

    // Where the user stands in the group, from its page information (unknown: a member of a
    // group not disbanded). A disbanded group counts nobody; a user no longer a member has the
    // members read again, which tells.
    void setStanding(bool joined, bool disbanded);
    // Everything read goes, and answers still on their way are dropped (another group next).
    void reset();

    // The count, and the members read so far read again (those gone keep their names).
    QCoro::Task<> reload();
    // The members shown so far name their old messages from now on; the count goes.
    void forgetMembers();
    // The senders of these messages read now, those not asked before.
    void prepare(const QList<Message> &messages);
    // The user's remark for this user or the core's record of them changed: read again.
    void userChanged(const QString &userId);

    // The joined members read so far, and the core's count of them.
    const QHash<QString, GroupMemberSimpleInfo> &members() const { return _members; }
    int total() const { return _total; }

    // The remark, else the name in the group, else the nickname ("" for one nobody knows).
    QString senderName(const QString &senderId) const;
    QString avatarUrl(const QString &senderId) const;
    // The name the other members know the sender by, as written (never the user's own remark);
    // the user id of one the member reads do not hold.
    QString replyNameForRequest(const QString &senderId) const;

signals:
    // The members or their count changed.
    void membersChanged();
    // The count and the members shown were read again.
    void membersRead();
    // A name or a picture shown may be another now.
    void namesChanged();

private:
    bool mayRead() const;
    void lookUp(const QStringList &userIds) const;
    const GroupMemberSimpleInfo *memberOrFormer(const QString &userId) const;
    const UserSimpleInfo *keptUser(const QString &userId) const;
    QString remarkOf(const QString &userId) const;

    std::function<QString()> _groupId;
    bool _joined = true;
    bool _disbanded = false;
    mutable QHash<QString, GroupMemberSimpleInfo> _members;
    // Those who wrote here and are members no longer: their old messages keep their names.
    mutable QHash<QString, GroupMemberSimpleInfo> _formerMembers;
    // Who was asked for since the members were last read (members or not).
    mutable QSet<QString> _asked;
    int _total = 0;
    quint64 _serial = 0;
    mutable QHash<QString, std::optional<UserSimpleInfo>> _keptUsers;
    // The user's remarks for the senders, read from the core once each ("" for none), as the
    // conversation list names them; dropped when the members reload or one is changed.
    mutable QHash<QString, QString> _remarks;
};
