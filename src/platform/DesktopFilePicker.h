#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class QWindow;

// What the user may choose, and from where.
struct FilePickerOptions
{
    QString title;
    // A folder instead of files; an empty folder is a folder like any other.
    bool folder = false;
    // More than one file, up to maxCount.
    bool multiple = false;
    int maxCount = 1;
    // Name filters in the usual form, "Videos (*.mp4 *.mov)"; none: every file.
    QStringList nameFilters;
    // The kind of choice ("avatar", "video", "backup"...): each opens where its last one was made.
    QString purpose;
    // The window the chooser belongs to: it is modal to it, and the portal is told its handle.
    QPointer<QWindow> window;
};

// What came of a choice: the files (or the folder), and why some were left out.
struct FilePickerResult
{
    QList<QUrl> files;
    // Files beyond maxCount were left out.
    bool truncated = false;
    // Chosen files that the filters do not take, or that are no local files or do not exist.
    QStringList refused;
};

// The desktop's file chooser: the desktop portal's (org.freedesktop.portal.FileChooser over
// D-Bus) where a portal answers (within a few seconds), else Qt's widget file dialog when the
// application has widgets.
// Whatever the chooser returns is checked again here: local, existing, of the filters, within the
// count. Qt Quick's own dialog is never used.
class DesktopFilePicker
{
public:
    using Done = std::function<void(const FilePickerResult &)>;

    // Opens a chooser; done runs once, with no files when the user cancels or no chooser exists,
    // and at once with none while another chooser is open.
    static void open(const FilePickerOptions &options, QObject *context, Done done);

    // While held (the app lock) the open chooser closes as cancelled and none opens: done runs
    // at once with no files.
    static void setHeld(bool held);

    // Where a chooser for that purpose opens: the folder of its last choice while it exists,
    // else the home folder.
    static QString startFolder(const QString &purpose);
    static void rememberFolder(const QString &purpose, const QString &folder);
    static void forgetFolders();

    // Whether the file name matches one of the filters' patterns (case-insensitively); true
    // without filters.
    static bool matchesFilters(const QString &fileName, const QStringList &nameFilters);
    // The patterns of the filters, "*.mp4" and so on.
    static QStringList patternsOf(const QStringList &nameFilters);
    // Checks what a chooser returned against the options and remembers the folder.
    static FilePickerResult accept(const FilePickerOptions &options, const QList<QUrl> &chosen);
    // A path the user typed: "~" is the home folder, a relative path is read from folder. The
    // file (or folder, for a folder choice) when it exists, else nothing.
    static std::optional<QUrl> typedPath(const QString &text, const QString &folder, bool wantFolder);

    // The portal's name of a window ("parent_window"): "x11:<hex XID>" on X11, else "" (a
    // Wayland handle needs the compositor's export, which the toolkit does not offer).
    static QString portalParentWindow(const QString &platformName, quintptr nativeId);
    static QString portalParentWindow(QWindow *window);

    // The portal's options of a request (a{sv}).
    static QVariantMap portalOptions(const FilePickerOptions &options);
    // Stand-in choosers (tests): given the options, the files chosen, or nothing for a cancel.
    using Chooser = std::function<std::optional<QList<QUrl>>(const FilePickerOptions &)>;
    static void setChooserForTests(Chooser chooser);
    // Stands in for Qt's own dialog, where the picker falls back to it (tests).
    using DialogOpener = std::function<void(const FilePickerOptions &, Done)>;
    static void setDialogForTests(DialogOpener opener);

    // How long the portal may take to answer the call that opens its chooser, and then to show
    // it (its chooser takes the application's focus) or answer the request, before Qt's own
    // dialog opens instead (tests make it short).
    static constexpr std::chrono::milliseconds defaultPortalAnswerTimeout {5000};
    static void setPortalAnswerTimeout(std::chrono::milliseconds timeout);
};

// The picker for views: set the options, open(); accepted(files) or rejected() follows.
class FilePickerRequest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER _title NOTIFY optionsChanged)
    Q_PROPERTY(bool selectFolder MEMBER _folder NOTIFY optionsChanged)
    Q_PROPERTY(int maxCount MEMBER _maxCount NOTIFY optionsChanged)
    Q_PROPERTY(QStringList nameFilters MEMBER _nameFilters NOTIFY optionsChanged)
    Q_PROPERTY(QString purpose MEMBER _purpose NOTIFY optionsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit FilePickerRequest(QObject *parent = nullptr) : QObject(parent) { }
    bool busy() const { return _busy; }
    FilePickerOptions options() const;
    Q_INVOKABLE void open();

signals:
    void optionsChanged();
    void busyChanged();
    void accepted(const QList<QUrl> &files);
    void rejected();

private:
    QString _title;
    bool _folder = false;
    int _maxCount = 1;
    QStringList _nameFilters;
    QString _purpose;
    bool _busy = false;
};
