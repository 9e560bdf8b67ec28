#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Group invitations through the core.
class ChatService
{
public:
    ChatService() = delete;
    // Asks the core to invite one user into one group: true when the core
    // accepted (code 0); false for any other code, the time-out included, or
    // an unreadable answer. Shows nothing; the caller reports.
    static QCoro::Task<bool> inviteMember(QString localGroupId, QString inviteeUserId);
};
