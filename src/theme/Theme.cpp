#include "theme/Theme.h"

#include <algorithm>

#include "theme/SystemColorScheme.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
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

void Theme::installEmojiFallback()
{
    if (!QFontDatabase::hasFamily(QString::fromLatin1(emojiFamily)))
        return;
    QFont font = QGuiApplication::font();
    if (font.families().contains(QString::fromLatin1(emojiFamily)))
        return;
    // The family the font really resolves to first: with a generic name
    // such as "Sans Serif" in the list, the emoji font would draw the
    // spaces and the letters it has.
    QStringList families {QFontInfo(font).family()};
    for (const QString &family : font.families()) {
        if (QFontDatabase::hasFamily(family) && !families.contains(family))
            families << family;
    }
    // Right after the interface font, so that an emoji that a monochrome
    // font of the system's fallback chain also covers is drawn in colour.
    families << QString::fromLatin1(emojiFamily);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

QFont Theme::controlsFont()
{
    // Only the attributes set here are given to the controls; their sizes
    // and weights stay the style's.
    QFont font;
    font.setCapitalization(QFont::MixedCase);
    const QStringList families = QGuiApplication::font().families();
    if (families.contains(QString::fromLatin1(emojiFamily)))
        font.setFamilies(families);
    return font;
}

namespace {

double &startingMotionScale()
{
    static double scale = 1.0;
    return scale;
}

} // namespace

double Theme::initialMotionScale()
{
    return startingMotionScale();
}

void Theme::setInitialMotionScale(double scale)
{
    startingMotionScale() = std::max(scale, 0.0);
}

void Theme::setMotionScale(double scale)
{
    scale = std::max(scale, 0.0);
    if (qFuzzyCompare(scale + 1.0, _motionScale + 1.0))
        return;
    _motionScale = scale;
    emit motionScaleChanged();
}

Theme::Theme(QObject *parent) : QObject(parent)
{
    // Before the looks are built: their text styles start from this font.
    installEmojiFallback();
    _mode = KVStorePublic::getThemeMode();
    _systemScheme = new SystemColorScheme(QDBusConnection::sessionBus(), this);
    connect(_systemScheme, &SystemColorScheme::preferenceChanged, this,
        [this] { setSystemDark(_systemScheme->prefersDark()); });
    _systemScheme->start();
    _systemDark = _systemScheme->prefersDark();
    _data = resolveDark(_mode, _systemDark) ? DarkTheme::theme() : LightTheme::theme();
    _events = listenGlobalEvents(
        this, {onGlobalEvent<GlobalEventType::uiThemeUpdate>([this] { reload(); })});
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
