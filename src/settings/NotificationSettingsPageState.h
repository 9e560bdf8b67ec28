#pragma once

#include "libso/KVStore.h"
#include "settings/SettingWriter.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>

// State of the notification settings screen: eight switches over eight
// boolean settings of the account's store. The five message switches after the
// master switch show off and cannot be operated while it is off; their stored
// values stay as they are. Each switch writes through its SettingWriter: a
// write the store refuses is reported and the switch shows the stored value
// again.
class NotificationSettingsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The eight fields, indexed by Setting.
    Q_PROPERTY(QVariantList values READ values NOTIFY valuesChanged)
public:
    enum Setting {
        NotificationsEnabled,
        PrivateNotifications,
        GroupNotifications,
        NotificationSound,
        NotificationVibration,
        NotificationPreview,
        CallRingtone,
        CallVibration,
    };
    Q_ENUM(Setting)
    static constexpr int settingCount = 8;

    explicit NotificationSettingsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    // Setting the page (the screen being shown) reads the store.
    void setPage(QQuickItem *page);
    QVariantList values() const;
    bool value(Setting s) const { return _values.at(s); }

    // Whether the row depends on the master switch.
    static bool dependsOnMaster(int setting);
    // Whether the row's switch can be operated.
    Q_INVOKABLE bool isEnabled(int setting) const;
    // Reads the eight fields from the store, in order.
    Q_INVOKABLE void load();
    // A switch was operated.
    Q_INVOKABLE void setValue(int setting, bool on);

signals:
    void pageChanged();
    void valuesChanged();
    // The store has answered a switch (tests).
    void writeFinished(int setting, bool ok);

private:
    void show(Setting s, bool on);

    QPointer<QQuickItem> _page;
    std::array<std::unique_ptr<SettingWriter<bool>>, settingCount> _writers;
    std::array<bool, settingCount> _values {true, true, true, true, true, true, true, true};
    bool _loaded = false;
};
