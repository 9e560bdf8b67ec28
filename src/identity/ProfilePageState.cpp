#include "identity/ProfilePageState.h"

#include "common/Global.h"
#include "widgets/GeneralAvatarState.h"
#include "ui/Navigation.h"

#include <QMetaEnum>

ProfilePageState::ProfilePageState(QObject *parent) : QObject(parent)
{
    _events = listenGlobalEvents(this, [this](const GlobalEvent &e) {
        switch (e.type) {
        case GlobalEventType::uiProfileUpdate:
        case GlobalEventType::userInfoUpdated:
        case GlobalEventType::userReloadUserInfo:
            emit userChanged();
            break;
        default:
            break;
        }
    });
}

QString ProfilePageState::screenOf(Entry entry)
{
    switch (entry) {
    case Entry::appearance:
        return QStringLiteral("AppearancePage");
    case Entry::notifications:
        return QStringLiteral("NotificationSettingsPage");
    case Entry::language:
        return QStringLiteral("LanguageSettingsPage");
    case Entry::about:
        return QStringLiteral("AboutPage");
    case Entry::faq:
        return QStringLiteral("FaqPage");
    }
    return {};
}

void ProfilePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString ProfilePageState::nickname() const
{
    return Global::currentUser ? Global::currentUser->nickname : QString();
}

QString ProfilePageState::userId() const
{
    return Global::currentUserId;
}

QString ProfilePageState::avatarUrl() const
{
    return Global::currentUser ? Global::currentUser->avatarUrl : QString();
}

QString ProfilePageState::initial() const
{
    return avatarInitial(nickname());
}

QColor ProfilePageState::avatarColor() const
{
    return avatarColorFor(userId());
}

void ProfilePageState::open(int entry)
{
    const auto meta = QMetaEnum::fromType<Entry>();
    if (!meta.valueToKey(entry))
        return;
    open(static_cast<Entry>(entry));
}

void ProfilePageState::open(Entry entry)
{
    Navigation::pushPage(_page, PageSpec {screenOf(entry), {}});
}
