/*
 * Opens the desktop's file panel, or a panel a test has set, and reports the chosen paths with a
 * flag for a pick beyond the mode's limit. pick keeps only the paths of pickWithinLimit, which
 * runs the test panel when setPanel has stored one and desktopPanel otherwise. The desktop panel
 * is given the limit as maxCount for files and images and reports truncation itself; a test
 * panel's answer is cut to limitOf(mode) here.
 */
#include "services/FilePicker.h"

#include "platform/DesktopFilePicker.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcFilePicker, "quillmere.media.picker", QtWarningMsg)

namespace {

FilePicker::Panel &panelOverride()
{
    static FilePicker::Panel panel;
    return panel;
}

QCoro::Task<FilePicker::Picked> desktopPanel(QPointer<QQuickItem> context, FilePicker::Mode mode)
{
    FilePickerOptions options;
    switch (mode) {
    case FilePicker::Mode::files:
        options.multiple = true;
        options.maxCount = FilePicker::limitOf(mode);
        options.purpose = QStringLiteral("files");
        break;
    case FilePicker::Mode::images:
        options.multiple = true;
        options.maxCount = FilePicker::limitOf(mode);
        options.nameFilters = {QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic)")};
        options.purpose = QStringLiteral("images");
        break;
    case FilePicker::Mode::videos:
        options.nameFilters = {QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi *.3gp)")};
        options.purpose = QStringLiteral("videos");
        break;
    }
    // The item may be gone by now; the panel then opens without a parent window.
    if (context)
        options.window = context->window();
    FilePickerWaiter waiter;
    FilePicker::Picked picked;
    // The callback may run inside open itself, before the coroutine suspends; the flag keeps it
    // from then awaiting a finished signal that was already emitted and would never come again.
    bool finished = false;
    DesktopFilePicker::open(options, &waiter, [&](const FilePickerResult &result) {
        for (const QUrl &url : result.files)
            picked.paths << url.toLocalFile();
        picked.overLimit = result.truncated;
        finished = true;
        waiter.onAccepted();
    });
    if (!finished)
        co_await qCoro(&waiter, &FilePickerWaiter::finished);
    co_return picked;
}

} // namespace

QCoro::Task<QStringList> FilePicker::pick(QPointer<QQuickItem> context, Mode mode)
{
    const Picked picked = co_await pickWithinLimit(context, mode);
    co_return picked.paths;
}

QCoro::Task<FilePicker::Picked> FilePicker::pickWithinLimit(QPointer<QQuickItem> context, Mode mode)
{
    if (!panelOverride())
        co_return co_await desktopPanel(context, mode);
    Picked picked;
    picked.paths = co_await panelOverride()(context, mode);
    // A test panel that answers 8 images for images mode keeps the first 6 (maxImages) and sets
    // overLimit.
    const int limit = limitOf(mode);
    if (picked.paths.size() > limit) {
        picked.paths = picked.paths.mid(0, limit);
        picked.overLimit = true;
    }
    co_return picked;
}

int FilePicker::limitOf(Mode mode)
{
    switch (mode) {
    case Mode::files:
        return 100;
    case Mode::images:
        return maxImages;
    case Mode::videos:
        return 1;
    }
    // Reached only for a value outside the enum.
    return 1;
}

void FilePicker::setPanel(Panel panel)
{
    panelOverride() = std::move(panel);
}
