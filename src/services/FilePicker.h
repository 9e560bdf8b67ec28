#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// The desktop's open panel behind the conversation screens' file pickers (the platform's
// DesktopFilePicker: the portal's chooser, else Qt's widget dialog). Answers the absolute paths
// the user chose, in the panel's order; empty when the user cancelled.
class FilePicker
{
public:
    enum class Mode {
        files, // one or more files of any kind
        images, // one or more pictures, up to maxImages
        videos, // one video
    };
    static constexpr int maxImages = 6;

    static QCoro::Task<QStringList> pick(QPointer<QQuickItem> context, Mode mode);
    // What a pick gave, and whether the user chose more than the mode takes (maxImages
    // pictures, one video): those beyond are left out.
    struct Picked
    {
        QStringList paths;
        bool overLimit = false;
    };
    static QCoro::Task<Picked> pickWithinLimit(QPointer<QQuickItem> context, Mode mode);
    static int limitOf(Mode mode);

    // Replaces the panel (tests); nullptr restores the desktop's.
    using Panel = std::function<QCoro::Task<QStringList>(QPointer<QQuickItem>, Mode)>;
    static void setPanel(Panel panel);
};

// Turns the dialog's accepted/rejected into one signal that a coroutine can await.
class FilePickerWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool accepted = false;
public slots:
    void onAccepted()
    {
        accepted = true;
        emit finished();
    }
    void onRejected() { emit finished(); }
signals:
    void finished();
};
