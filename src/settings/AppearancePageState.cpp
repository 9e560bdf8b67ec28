#include "settings/AppearancePageState.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "ui/Toast.h"

namespace {

// The failure report of a settings write: the core's sentence, else ours.
QString failureText(const KVResult &r)
{
    const AppLocalizations &tr = L10n::instance().tr();
    return tr.saveFailed(r.userText(tr.pleaseTryAgainLater()));
}

} // namespace

AppearancePageState::AppearancePageState(QObject *parent) : QObject(parent)
{
    reload();
    // A rebuild of the screen (another theme, another language) reads the stores again.
    _events = listenGlobalEvents(this, [this](const GlobalEvent &e) {
        if (e.type == GlobalEventType::uiThemeUpdate || e.type == GlobalEventType::uiLanguageUpdate)
            reload();
    });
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

void AppearancePageState::reload()
{
    _themeMode = int(KVStorePublic::getThemeMode());
    _linkPreview = _pendingLinkPreview.value_or(KVStore::isLinkPreviewEnabled());
    _threeColumn = _pendingThreeColumn.value_or(desktopThreeColumnSetting());
    emit valuesChanged();
}

void AppearancePageState::selectThemeMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    writeTheme(mode);
}

void AppearancePageState::setLinkPreviewEnabled(bool on)
{
    _pendingLinkPreview = on;
    reload();
    writeLinkPreview(on);
}

void AppearancePageState::setThreeColumnLayout(bool on)
{
    _pendingThreeColumn = on;
    reload();
    writeThreeColumn(on);
}

QCoro::Task<> AppearancePageState::writeTheme(int mode)
{
    QPointer<AppearancePageState> self(this);
    const KVResult r = co_await KVStorePublic::setThemeMode(KVStorePublic::ThemeMode(mode));
    if (!self)
        co_return;
    if (r.isSuccess()) {
        // The root re-reads the mode now that the store holds it; the
        // event's delivery also rebuilds this screen.
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    } else {
        showErrorToast(_page, failureText(r));
    }
    reload();
    emit writeFinished(r.isSuccess());
}

QCoro::Task<> AppearancePageState::writeLinkPreview(bool on)
{
    QPointer<AppearancePageState> self(this);
    const KVResult r = co_await KVStore::setLinkPreviewEnabled(on);
    if (!self)
        co_return;
    if (_pendingLinkPreview == on)
        _pendingLinkPreview.reset();
    if (!r.isSuccess())
        showErrorToast(_page, failureText(r));
    reload();
    emit writeFinished(r.isSuccess());
}

QCoro::Task<> AppearancePageState::writeThreeColumn(bool on)
{
    QPointer<AppearancePageState> self(this);
    const KVResult r = co_await KVStorePublic::setDesktopThreeColumnLayout(on);
    if (!self)
        co_return;
    if (_pendingThreeColumn == on)
        _pendingThreeColumn.reset();
    if (r.isSuccess()) {
        // Announced once the store holds it, so that the home screen lays
        // itself out with the new value.
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    } else {
        showErrorToast(_page, failureText(r));
    }
    reload();
    emit writeFinished(r.isSuccess());
}
