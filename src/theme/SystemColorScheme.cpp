/*
 * Follows the desktop's colour-scheme preference through the XDG desktop portal's Settings
 * interface on D-Bus. start subscribes to SettingChanged and then reads the value once: blocking
 * with a short timeout when the portal is already registered, otherwise asynchronously. The read
 * reply and the change signal both go through preferenceFromValue and setPreference, and
 * setPreference emits only on a real change.
 */
#include "theme/SystemColorScheme.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorScheme, "quillmere.colorscheme", QtWarningMsg)

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// How long the first read may hold up start-up while the portal is running.
constexpr int firstReadTimeoutMs = 300;

} // namespace

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), _bus(bus)
{ }

SystemColorScheme::Preference SystemColorScheme::preferenceFromValue(const QVariant &value)
{
    QVariant v = value;
    // "Read" answers a variant inside a variant; "SettingChanged" a single one.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    if (v.metaType() != QMetaType::fromType<uint>() && v.metaType() != QMetaType::fromType<int>())
        return Preference::none;
    // The portal's values: 1 prefers dark, 2 prefers light. 0, other numbers and non-integer
    // values all map to none.
    switch (v.toUInt()) {
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        return Preference::none;
    }
}

void SystemColorScheme::start()
{
    // Without a bus connection nothing is subscribed, and the preference keeps its initial value.
    if (!_bus.isConnected())
        return;
    // Subscribing before reading means a change made while the read is in flight is still
    // delivered.
    _bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
        this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;

    QDBusConnectionInterface *iface = _bus.interface();
    if (iface && iface->isServiceRegistered(portalService)) {
        // Running: answer before the first frame so that it starts in the right look.
        const QDBusMessage reply = _bus.call(read, QDBus::Block, firstReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPreference(preferenceFromValue(reply.arguments().first()));
        else
            qCDebug(lcColorScheme) << "portal read failed:" << reply.errorName();
        return;
    }
    // Not running: ask without waiting, the portal may be started on demand.
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPreference(preferenceFromValue(reply.arguments().first()));
        else
            qCDebug(lcColorScheme) << "portal read failed:" << reply.errorName();
        w->deleteLater();
    });
}

void SystemColorScheme::onSettingChanged(
    const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    setPreference(preferenceFromValue(value.variant()));
}

void SystemColorScheme::setPreference(Preference preference)
{
    if (_preference == preference)
        return;
    _preference = preference;
    emit preferenceChanged();
}
