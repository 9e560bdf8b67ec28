/*
 * Opens a file panel and yields the local paths chosen. pick runs the panel given to setPanel when
 * one is set, otherwise a QtQuick.Dialogs FileDialog made in the context item's QML engine. That
 * coroutine waits on a FilePickerWaiter, which the dialog's accepted, rejected or destroyed
 * signals finish. It returns an empty list when there is no engine, no dialog or no acceptance.
 */
#include "media/FilePicker.h"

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
    // A null context, or one outside any QML engine, yields an empty list.
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine) {
        qCWarning(lcFilePicker) << "no QML engine to open the file panel in";
        co_return {};
    }
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog {}\n"), QUrl());
    QObject *dialog = component.create();
    if (!dialog) {
        qCWarning(lcFilePicker) << "the file panel cannot be made:" << component.errorString();
        co_return {};
    }
    // QQuickFileDialog::OpenFiles
    dialog->setProperty("fileMode", 1);
    if (mode == FilePicker::Mode::images)
        dialog->setProperty("nameFilters",
            QStringList {QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic "
                                        "*.JPG *.JPEG *.PNG *.GIF *.WEBP *.BMP *.HEIC)")});
    if (context->window())
        dialog->setProperty("parentWindow", QVariant::fromValue(context->window()));
    QPointer<QObject> guard(dialog);
    FilePickerWaiter waiter;
    QObject::connect(dialog, SIGNAL(accepted()), &waiter, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), &waiter, SLOT(onRejected()));
    // Destruction counts as a rejection, so the await still ends if the dialog goes away
    // unanswered.
    QObject::connect(dialog, &QObject::destroyed, &waiter, &FilePickerWaiter::onRejected);
    QMetaObject::invokeMethod(dialog, "open");
    co_await qCoro(&waiter, &FilePickerWaiter::finished);
    QStringList paths;
    // The guard is checked because the dialog may be gone once the await returns; only local files
    // are kept, and other URLs are dropped.
    if (guard && waiter.accepted) {
        for (const QUrl &url : guard->property("selectedFiles").value<QList<QUrl>>()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
    }
    if (guard)
        guard->deleteLater();
    co_return paths;
}

} // namespace

QCoro::Task<QStringList> FilePicker::pick(QPointer<QQuickItem> context, Mode mode)
{
    // A panel set through setPanel replaces the desktop dialog entirely, with the same context and
    // mode.
    if (panelOverride())
        co_return co_await panelOverride()(context, mode);
    co_return co_await desktopPanel(context, mode);
}

void FilePicker::setPanel(Panel panel)
{
    panelOverride() = std::move(panel);
}
