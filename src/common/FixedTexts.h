#pragma once

#include <QDate>
#include <QString>

// The texts the client shows in one wording whatever the interface language: the bridge's
// failures, as the core's callers read them, and the few screen texts that are set in
// Chinese everywhere. Every other text the user reads comes from the message tables.
namespace FixedTexts {

// The bridge's failure messages (with code 100000).
inline QString serviceTimeout() { return QStringLiteral("Service timeout"); }
inline QString serviceError(const QString &error) { return QStringLiteral("Service error: ") + error; }
inline QString invalidResponseFormat(const QString &service)
{
    return QStringLiteral("Invalid response format: ") + service;
}
inline QString internalError(const QString &error) { return QStringLiteral("系统内部错误: ") + error; }

// "Registration succeeded, welcome, <nickname>".
inline QString registrationWelcome(const QString &nickname)
{
    return QStringLiteral("注册成功！欢迎，") + nickname;
}
// "Please enter the group's name".
inline QString enterGroupName() { return QStringLiteral("请输入群聊名称"); }
// "Copied to the clipboard".
inline QString copiedToClipboard() { return QStringLiteral("已复制到剪贴板"); }
// "Group members (<count>)", the member sheet's title.
inline QString groupMembersTitle(int count) { return QStringLiteral("群成员 (%1)").arg(count); }
// The role chips: owner, administrator.
inline QString ownerRole() { return QStringLiteral("群主"); }
inline QString adminRole() { return QStringLiteral("管理员"); }
// "You have blocked them", in place of a private conversation's composer.
inline QString youBlockedThePeer() { return QStringLiteral("你已经拉黑对方"); }
// "Unknown error", the reason of a failed send that gives none.
inline QString unknownError() { return QStringLiteral("未知错误"); }
// "<sender> sent a new message", a notification's text without preview.
inline QString newMessageSuffix() { return QStringLiteral("发来了新消息"); }
// "Unknown group", a join preview whose link names none.
inline QString unknownGroup() { return QStringLiteral("未知群组"); }
// "Notice", a system message's dialog without a title of its own.
inline QString noticeTitle() { return QStringLiteral("提示"); }
// "OK", the button that closes a system message's dialog.
inline QString noticeConfirm() { return QStringLiteral("確定"); }
// "Delete", the tip of a sent friend request's delete button.
inline QString deleteRequest() { return QStringLiteral("删除"); }
// "Reply to ", before the name in the reply bar.
inline QString replyToPrefix() { return QStringLiteral("回复 "); }
// "(this message has no signature)", the fingerprint box of an unsigned message.
inline QString noSignature() { return QStringLiteral("—  （此消息无签名）"); }
// "<n> succeeded, <m> skipped", after inviting members.
inline QString invitedAndSkipped(int succeeded, int skipped)
{
    return QStringLiteral("成功 %1 个，忽略 %2 个").arg(succeeded).arg(skipped);
}
// A message's date: year, month and day; month and day followed by a space.
inline QString dateWithYear(const QDate &d)
{
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}
inline QString dateWithoutYear(const QDate &d)
{
    return QStringLiteral("%1月%2日 ").arg(d.month()).arg(d.day());
}

} // namespace FixedTexts
