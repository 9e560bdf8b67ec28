#include "theme/Theme.h"

#include "theme/SystemColorScheme.h"

#include <QDBusConnection>
#include <QJSEngine>
#include <QQmlEngine>

Theme &Theme::instance()
{
    // Shared by every QML engine of the process and never destroyed by one.
    static auto *theme = new Theme();
    return *theme;
}

Theme *Theme::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine)
    Q_UNUSED(jsEngine)
    Theme *theme = &instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

Theme::Theme(QObject *parent) : QObject(parent)
{
    _mode = KVStorePublic::getThemeMode();
    _systemScheme = new SystemColorScheme(QDBusConnection::sessionBus(), this);
    connect(_systemScheme, &SystemColorScheme::preferenceChanged, this,
        [this] { setSystemDark(_systemScheme->prefersDark()); });
    _systemScheme->start();
    _systemDark = _systemScheme->prefersDark();
    _data = resolveDark(_mode, _systemDark) ? DarkTheme::theme() : LightTheme::theme();
    _events = listenGlobalEvents(this, [this](const GlobalEvent &event) {
        if (event.type == GlobalEventType::uiThemeUpdate)
            reload();
    });
}

bool Theme::resolveDark(KVStorePublic::ThemeMode mode, bool systemDark)
{
    switch (mode) {
    case KVStorePublic::ThemeMode::dark:
        return true;
    case KVStorePublic::ThemeMode::light:
        return false;
    case KVStorePublic::ThemeMode::system:
        break;
    }
    return systemDark;
}

void Theme::reload()
{
    setThemeMode(KVStorePublic::getThemeMode());
}

void Theme::setThemeMode(KVStorePublic::ThemeMode mode)
{
    if (_mode != mode) {
        _mode = mode;
        emit themeModeChanged();
    }
    apply();
}

void Theme::setSystemDark(bool dark)
{
    if (_systemDark == dark)
        return;
    _systemDark = dark;
    emit systemDarkChanged();
    apply();
}

void Theme::apply()
{
    const bool dark = resolveDark(_mode, _systemDark);
    if (dark == _data.dark)
        return;
    _data = dark ? DarkTheme::theme() : LightTheme::theme();
    emit themeChanged();
}
