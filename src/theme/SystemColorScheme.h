#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

// The desktop's colour-scheme preference, read from the desktop portal's
// settings (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance",
// key "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light) and
// followed through its SettingChanged signal. Without a portal there is no
// preference, which reads as light.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    enum class Preference { none = 0, dark = 1, light = 2 };

    explicit SystemColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    Preference preference() const { return _preference; }
    bool prefersDark() const { return _preference == Preference::dark; }

    // Reads the preference once (waiting at most a short while when the portal
    // is running, otherwise asking without waiting) and subscribes to changes.
    void start();

    // The preference of one "color-scheme" value; none for anything unexpected.
    static Preference preferenceFromValue(const QVariant &value);

signals:
    void preferenceChanged();

private slots:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void setPreference(Preference preference);

    QDBusConnection _bus;
    Preference _preference = Preference::none;
};
