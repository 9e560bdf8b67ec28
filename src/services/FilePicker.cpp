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

QCoro::Task<QStringList> desktopPanel(QPointer<QQuickItem> context, FilePicker::Mode mode)
{
    FilePickerOptions options;
    switch (mode) {
    case FilePicker::Mode::files:
        options.multiple = true;
        options.maxCount = 100;
        options.purpose = QStringLiteral("files");
        break;
    case FilePicker::Mode::images:
        options.multiple = true;
        options.maxCount = FilePicker::maxImages;
        options.nameFilters = {QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic)")};
        options.purpose = QStringLiteral("images");
        break;
    case FilePicker::Mode::videos:
        options.nameFilters = {QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi *.3gp)")};
        options.purpose = QStringLiteral("videos");
        break;
    }
    FilePickerWaiter waiter;
    QStringList paths;
    bool finished = false;
    DesktopFilePicker::open(options, &waiter, [&](const FilePickerResult &result) {
        for (const QUrl &url : result.files)
            paths << url.toLocalFile();
        finished = true;
        waiter.onAccepted();
    });
    if (!finished)
        co_await qCoro(&waiter, &FilePickerWaiter::finished);
    Q_UNUSED(context);
    co_return paths;
}

} // namespace

QCoro::Task<QStringList> FilePicker::pick(QPointer<QQuickItem> context, Mode mode)
{
    if (panelOverride())
        co_return co_await panelOverride()(context, mode);
    co_return co_await desktopPanel(context, mode);
}

void FilePicker::setPanel(Panel panel)
{
    panelOverride() = std::move(panel);
}
