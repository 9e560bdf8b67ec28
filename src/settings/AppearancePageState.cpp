/*
 * Holds the appearance screen's three values and writes each change through its own SettingWriter,
 * built with a store function and a callback that shows a value. reload reads the stores but
 * prefers a writer's pending value, so a rebuild during a write keeps the value being written. The
 * theme and layout writes go through local coroutines that emit uiThemeUpdate only after success.
 * That event reaches this object's own listener, so a successful write ends with a reload.
 */
#include "settings/AppearancePageState.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "ui/Toast.h"

namespace {

// Theme and layout are announced once the store holds them, so that the root
// re-reads the mode and the home screen lays itself out with the new value
// (the event's delivery also rebuilds this screen).
QCoro::Task<KVResult> storeTheme(int mode)
{
    const KVResult r = co_await KVStorePublic::setThemeMode(KVStorePublic::ThemeMode(mode));
    if (r.isSuccess())
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    co_return r;
}

QCoro::Task<KVResult> storeThreeColumn(bool on)
{
    const KVResult r = co_await KVStorePublic::setDesktopThreeColumnLayout(on);
    if (r.isSuccess())
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    co_return r;
}

} // namespace

AppearancePageState::AppearancePageState(QObject *parent)
    : QObject(parent)
    , _themeWriter(this, &storeTheme, [this](const int &v) { show(_themeMode, v); })
    , _linkPreviewWriter(this, &KVStore::setLinkPreviewEnabled,
          [this](const bool &v) { show(_linkPreview, v); })
    , _threeColumnWriter(this, &storeThreeColumn, [this](const bool &v) { show(_threeColumn, v); })
{
    // The theme writer holds an int, so it cannot join this loop over the two bool writers and
    // gets its finish callback separately.
    for (auto *finished : {&_linkPreviewWriter, &_threeColumnWriter})
        finished->setFinished([this](bool ok) { emit writeFinished(ok); });
    _themeWriter.setFinished([this](bool ok) { emit writeFinished(ok); });
    // The first read comes after every writer is constructed, because reload asks each of them for
    // a pending value.
    reload();
    // A rebuild of the screen (another theme, another language) reads the stores again.
    _events = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::uiThemeUpdate, GlobalEventType::uiLanguageUpdate>(
            [this] { reload(); })});
}

void AppearancePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

bool AppearancePageState::desktopThreeColumnSetting()
{
    return KVStorePublic::getDesktopThreeColumnLayout().value_or(true);
}

// Emits only on a real change, so a writer callback that repeats the shown value causes no
// refresh.
template<typename T> void AppearancePageState::show(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit valuesChanged();
}

void AppearancePageState::reload()
{
    _themeMode = _themeWriter.pending().value_or(int(KVStorePublic::getThemeMode()));
    _linkPreview = _linkPreviewWriter.pending().value_or(KVStore::isLinkPreviewEnabled());
    _threeColumn = _threeColumnWriter.pending().value_or(desktopThreeColumnSetting());
    // Emitted unconditionally, so the view re-reads all three values after every reload.
    emit valuesChanged();
}

void AppearancePageState::selectThemeMode(int mode)
{
    // Only 0, 1 and 2 are modes; any other value is dropped without a write.
    if (mode < 0 || mode > 2)
        return;
    _themeWriter.write(mode, _themeMode, _page);
}

void AppearancePageState::setLinkPreviewEnabled(bool on)
{
    _linkPreviewWriter.write(on, _linkPreview, _page);
}

void AppearancePageState::setThreeColumnLayout(bool on)
{
    _threeColumnWriter.write(on, _threeColumn, _page);
}
