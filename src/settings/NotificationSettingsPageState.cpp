#include "settings/NotificationSettingsPageState.h"

#include "gen_l10n/L10n.h"
#include "ui/Toast.h"

namespace {

struct Accessors
{
    bool (*get)();
    QCoro::Task<KVResult> (*set)(bool);
};

const std::array<Accessors, NotificationSettingsPageState::settingCount> &accessors()
{
    static const std::array<Accessors, NotificationSettingsPageState::settingCount> table {{
        {&KVStore::getNotificationsEnabled, &KVStore::setNotificationsEnabled},
        {&KVStore::getPrivateNotifications, &KVStore::setPrivateNotifications},
        {&KVStore::getGroupNotifications, &KVStore::setGroupNotifications},
        {&KVStore::getNotificationSound, &KVStore::setNotificationSound},
        {&KVStore::getNotificationVibration, &KVStore::setNotificationVibration},
        {&KVStore::getNotificationPreview, &KVStore::setNotificationPreview},
        {&KVStore::getCallRingtone, &KVStore::setCallRingtone},
        {&KVStore::getCallVibration, &KVStore::setCallVibration},
    }};
    return table;
}

} // namespace

NotificationSettingsPageState::NotificationSettingsPageState(QObject *parent) : QObject(parent) {}

void NotificationSettingsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    if (_page && !_loaded)
        load();
}

QVariantList NotificationSettingsPageState::values() const
{
    QVariantList out;
    for (bool v : _values)
        out << v;
    return out;
}

bool NotificationSettingsPageState::dependsOnMaster(int setting)
{
    return setting >= PrivateNotifications && setting <= NotificationPreview;
}

bool NotificationSettingsPageState::isEnabled(int setting) const
{
    return !dependsOnMaster(setting) || _values[NotificationsEnabled];
}

void NotificationSettingsPageState::load()
{
    _loaded = true;
    for (int i = 0; i < settingCount; ++i)
        _values[i] = accessors()[i].get();
    emit valuesChanged();
}

void NotificationSettingsPageState::setValue(int setting, bool on)
{
    if (setting < 0 || setting >= settingCount || !isEnabled(setting))
        return;
    _values[setting] = on;
    emit valuesChanged();
    write(Setting(setting), on);
}

QCoro::Task<> NotificationSettingsPageState::write(Setting s, bool on)
{
    QPointer<NotificationSettingsPageState> self(this);
    const KVResult r = co_await accessors()[s].set(on);
    if (!self)
        co_return;
    if (!r.isSuccess()) {
        const AppLocalizations &tr = L10n::instance().tr();
        showErrorToast(_page, tr.saveFailed(r.userText(tr.pleaseTryAgainLater())));
        // Only if the switch still shows what was refused.
        if (_values[s] == on) {
            _values[s] = accessors()[s].get();
            emit valuesChanged();
        }
    }
    emit writeFinished(s, r.isSuccess());
}
