/*
 * Holds the full-screen player page's state. It resolves the asset id to a local ".mp4" file to
 * play, saves that file into Downloads, formats times, and switches the page's window in and out
 * of full screen. _windowBefore records the visibility the player replaced and is what fullScreen
 * reports. restoreWindow is the only way back and runs on toggle, Escape, close and destruction.
 */
#include "media/video/FullscreenVideoPageState.h"
#include "common/TimeFormat.h"

#include "services/AssetService.h"
#include "ui/Navigation.h"

#include <QFileInfo>
#include <QMetaObject>

void FullscreenVideoPageState::setAssetFileId(const QString &id)
{
    if (id == _assetFileId)
        return;
    _assetFileId = id;
    _source.clear();
    const QString link = AssetService::linkWithExtension(id, QStringLiteral(".mp4"));
    // source stays empty unless the link names an existing file, so a file that is not there yet
    // leaves the page on its ring.
    if (!link.isEmpty() && QFileInfo(link).isFile())
        _source = QUrl::fromLocalFile(link);
    emit changed();
}

void FullscreenVideoPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void FullscreenVideoPageState::saveVideo(QQuickItem *sheet)
{
    QPointer<QQuickItem> menu(sheet);
    // The QPointer lets a sheet destroyed before the save finishes be skipped instead of closed.
    AssetService::saveVideoToDownloads(_page, _assetFileId, [menu] {
        if (menu)
            QMetaObject::invokeMethod(menu, "close");
    });
}

QString FullscreenVideoPageState::timeText(qint64 ms)
{
    return TimeFormat::length(ms);
}

void FullscreenVideoPageState::close()
{
    restoreWindow();
    if (_page)
        Navigation::popPage(_page);
}

FullscreenVideoPageState::~FullscreenVideoPageState()
{
    restoreWindow();
}

void FullscreenVideoPageState::toggleFullScreen()
{
    if (_windowBefore) {
        restoreWindow();
        return;
    }
    QWindow *window = _page ? _page->window() : nullptr;
    if (!window)
        return;
    _window = window;
    _windowBefore = window->visibility();
    window->showFullScreen();
    emit fullScreenChanged();
}

void FullscreenVideoPageState::handleEscape()
{
    if (_windowBefore)
        restoreWindow();
    else
        close();
}

void FullscreenVideoPageState::restoreWindow()
{
    if (!_windowBefore)
        return;
    // _windowBefore is cleared before the window is touched, so fullScreen is already false when
    // the signal goes out. A window that is no longer full screen is left alone, and one that was
    // full screen before the player becomes windowed.
    const QWindow::Visibility before = *std::exchange(_windowBefore, std::nullopt);
    if (_window && _window->visibility() == QWindow::FullScreen)
        _window->setVisibility(before == QWindow::FullScreen ? QWindow::Windowed : before);
    emit fullScreenChanged();
}
