/*
 * Keeps the notification screen's eight switches in one array indexed by Setting. A table maps
 * each index to its store getter and setter. Each index gets its own SettingWriter, whose show
 * callback updates the shown value and whose finished callback emits writeFinished. The store is
 * read the first time a non-null page is set. After that, every change goes through that row's
 * writer.
 */
#include "settings/NotificationSettingsPageState.h"


namespace {

struct Accessors
{
    bool (*get)();
    QCoro::Task<KVResult> (*set)(bool);
};

const std::array<Accessors, NotificationSettingsPageState::settingCount> &accessors()
{
    // The row order must match the Setting enum, because the constructor and load both index this
    // table by the enum value.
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

NotificationSettingsPageState::NotificationSettingsPageState(QObject *parent) : QObject(parent)
{
    for (int i = 0; i < settingCount; ++i) {
        const auto s = Setting(i);
        _writers[i] = std::make_unique<SettingWriter<bool>>(
            this, accessors()[i].set, [this, s](const bool &on) { show(s, on); });
        _writers[i]->setFinished([this, s](bool ok) { emit writeFinished(s, ok); });
    }
}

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
    // This covers indexes 1 to 5. CallRingtone and CallVibration stay operable while the master
    // switch is off.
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
        _values[i] = _writers[i]->pending().value_or(accessors()[i].get());
    emit valuesChanged();
}

void NotificationSettingsPageState::setValue(int setting, bool on)
{
    // Indexes outside 0..7 and rows greyed out by the master switch are dropped before any write
    // or display change.
    if (setting < 0 || setting >= settingCount || !isEnabled(setting))
        return;
    _writers[setting]->write(on, _values[setting], _page);
}

void NotificationSettingsPageState::show(Setting s, bool on)
{
    if (_values[s] == on)
        return;
    _values[s] = on;
    emit valuesChanged();
}
