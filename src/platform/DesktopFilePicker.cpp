/*
 * Opens a file or folder chooser and hands back what was chosen. It uses the desktop portal's
 * FileChooser over D-Bus when the session bus offers it, and Qt's QFileDialog when there is no
 * portal or the portal fails, hangs or shows nothing. DesktopFilePicker::open checks shared static
 * state in order: test hooks, the hold set by the lock, then the one-chooser-at-a-time flag. It
 * wraps the caller's callback so that it runs at most once, and only while the context object
 * lives. PortalRequest handles one portal request and deletes itself when it ends. Every choice
 * goes through accept, which checks each entry, limits the count and remembers the folder per
 * purpose. FilePickerRequest is the view's object: it tracks busy and emits accepted or rejected.
 */
#include "platform/DesktopFilePicker.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>
#include <utility>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

Q_LOGGING_CATEGORY(lcPicker, "quillmere.platform.picker", QtWarningMsg)

// The portal's filter: a name and its rules, each (0: a glob pattern, 1: a MIME type; text).
struct PortalFilterRule
{
    uint type = 0;
    QString pattern;
};
struct PortalFilter
{
    QString name;
    QList<PortalFilterRule> rules;
};
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilterRule &rule)
{
    // Each rule goes out as a D-Bus structure of uint and string, and a filter as a name and an
    // array of these, which the portal reads as a list of filters.
    arg.beginStructure();
    arg << rule.type << rule.pattern;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilterRule &rule)
{
    arg.beginStructure();
    arg >> rule.type >> rule.pattern;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const PortalFilter &filter)
{
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalFilter &filter)
{
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The last folder chosen for each purpose string, kept only in memory; accept fills it through
// rememberFolder.
QHash<QString, QString> &lastFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

// Empty unless a test sets it; when set, open answers from it and no real chooser opens.
DesktopFilePicker::Chooser &testChooser()
{
    static DesktopFilePicker::Chooser chooser;
    return chooser;
}

// Empty unless a test sets it; when set, it replaces Qt's dialog in openWidgetDialog.
DesktopFilePicker::DialogOpener &testDialog()
{
    static DesktopFilePicker::DialogOpener opener;
    return opener;
}

// A chooser is open (or being opened): a second one is not asked for.
bool &chooserOpen()
{
    static bool open = false;
    return open;
}

// Closes the chooser open now as cancelled; a closer left from one that has finished does
// nothing.
std::function<void()> &openChooserCloser()
{
    static std::function<void()> closer;
    return closer;
}

// While held (the app lock) no chooser opens.
bool &choosersHeld()
{
    static bool held = false;
    return held;
}

std::chrono::milliseconds &portalAnswerTimeout()
{
    // Read when each request starts, so setPortalAnswerTimeout affects only requests started after
    // it.
    static std::chrono::milliseconds timeout = DesktopFilePicker::defaultPortalAnswerTimeout;
    return timeout;
}

void registerPortalTypes()
{
    static bool done = false;
    // std::exchange returns the old value, so the types are registered on the first call only.
    if (std::exchange(done, true))
        return;
    qDBusRegisterMetaType<PortalFilterRule>();
    qDBusRegisterMetaType<QList<PortalFilterRule>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
}

// The name a filter shows: its text before the patterns.
QString filterName(const QString &filter)
{
    // "Images (*.png *.jpg)" gives "Images". A filter with no parenthesis, or one that starts with
    // one, keeps its whole text.
    const int open = filter.indexOf(QLatin1Char('('));
    return (open > 0 ? filter.left(open) : filter).trimmed();
}

bool portalAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    // The portal counts as available if it is running now or if the bus can start it on demand.
    if (bus->isServiceRegistered(portalService))
        return true;
    const QDBusReply<QStringList> activatable = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(portalService);
}

// Receives the portal's Response for one request.
class PortalRequest : public QObject
{
    Q_OBJECT
public:
    PortalRequest(FilePickerOptions options, DesktopFilePicker::Done done, std::function<void()> fallback)
        : _options(std::move(options)), _done(std::move(done)), _fallback(std::move(fallback))
    { }

    void start()
    {
        registerPortalTypes();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The sender ":1.42" becomes "1_42". The request path is predicted from the sender and
        // token, so the Response subscription can exist before the call is made.
        const QString token = QStringLiteral("quillmere%1").arg(QRandomGenerator::global()->generate());
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        _path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        // Subscribed before the call, so that no answer can come first.
        bus.connect(portalService, _path, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        QVariantMap options = DesktopFilePicker::portalOptions(_options);
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
            QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
        call << DesktopFilePicker::portalParentWindow(_options.window) << _options.title << options;
        // A portal answers the call at once with the request's handle (the choice comes later,
        // as its Response). One that does not answer (a portal that hangs, a backend that
        // never starts) would leave the user waiting with nothing shown: after a short wait
        // Qt's own dialog opens instead, and the portal's request is closed.
        _answerTimer.setSingleShot(true);
        _answerTimer.setInterval(portalAnswerTimeout());
        // This timer covers only the OpenFile call's own reply; the reply handler stops it.
        connect(&_answerTimer, &QTimer::timeout, this, [this] {
            qCWarning(lcPicker) << "the portal's file chooser did not answer; Qt's dialog opens instead";
            closePortalRequest();
            finishWithFallback();
        });
        _answerTimer.start();
        // The Response comes when the user has chosen, or at once from a portal whose chooser
        // cannot open (a backend that hangs or is missing may never send one). The chooser takes
        // the focus from the application: while it has it the user takes their time; while the
        // application keeps it after the call, nothing was shown, and once the same time has
        // passed Qt's own dialog opens and the portal's request is closed.
        _activeAtCall = QGuiApplication::applicationState() == Qt::ApplicationActive;
        _responseTimer.setSingleShot(true);
        _responseTimer.setInterval(portalAnswerTimeout());
        connect(&_responseTimer, &QTimer::timeout, this, [this] {
            qCWarning(lcPicker) << "the portal took the file chooser's request and showed nothing; Qt's dialog opens instead";
            closePortalRequest();
            finishWithFallback();
        });
        // Only a GUI application has an application state. Elsewhere _chooserHasFocus stays false,
        // and the response timer always runs once the call has been answered.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                // When focus comes back to the application after the portal has answered, the full
                // wait starts again; while the chooser holds focus, no fallback can fire.
                _chooserHasFocus = state != Qt::ApplicationActive;
                if (_chooserHasFocus)
                    _responseTimer.stop();
                else if (_replied)
                    _responseTimer.start();
            });
        }
        // The long call timeout stops D-Bus from failing the call on its own default timeout;
        // _answerTimer handles a hang instead.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 24 * 3600 * 1000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            _answerTimer.stop();
            // A reply that arrives after a timer has already fallen back is ignored.
            if (_finished)
                return;
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                qCWarning(lcPicker).noquote() << "the portal's file chooser failed:" << reply.error().message();
                finishWithFallback();
                return;
            }
            const QString path = reply.value().path();
            if (path != _path) {
                // An older portal names a path of its own.
                QDBusConnection::sessionBus().disconnect(portalService, _path,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
                _path = path;
                QDBusConnection::sessionBus().connect(portalService, _path,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
            }
            _replied = true;
            // A chooser that took the focus before this answer came is showing.
            if (_activeAtCall && QGuiApplication::applicationState() != Qt::ApplicationActive)
                _chooserHasFocus = true;
            if (!_chooserHasFocus)
                _responseTimer.start();
        });
    }

    // The chooser closes as cancelled.
    void cancel()
    {
        if (_finished)
            return;
        closePortalRequest();
        finish({});
    }

public slots:
    void onResponse(uint response, const QVariantMap &results)
    {
        QList<QUrl> chosen;
        // Only response 0 carries URIs; any other code gives an empty list, which accept turns
        // into an empty result that callers treat as cancelled.
        if (response == 0)
            for (const QString &uri : results.value(QStringLiteral("uris")).toStringList())
                chosen << QUrl(uri);
        finish(DesktopFilePicker::accept(_options, chosen));
    }

private:
    void closePortalRequest()
    {
        // Sent without waiting for a reply, so a portal that hangs cannot block here.
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(portalService, _path,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
    }
    void finish(const FilePickerResult &result)
    {
        // Both finish paths set _finished first, so a later timer, reply or Response does nothing;
        // deleteLater then ends the request.
        if (_finished)
            return;
        _finished = true;
        _responseTimer.stop();
        if (_done)
            _done(result);
        deleteLater();
    }
    void finishWithFallback()
    {
        if (_finished)
            return;
        _finished = true;
        _answerTimer.stop();
        _responseTimer.stop();
        // The fallback, not _done, carries on. It either opens Qt's dialog or answers empty.
        _fallback();
        deleteLater();
    }

    FilePickerOptions _options;
    DesktopFilePicker::Done _done;
    std::function<void()> _fallback;
    QString _path;
    QTimer _answerTimer;
    QTimer _responseTimer;
    bool _activeAtCall = false;
    bool _chooserHasFocus = false;
    bool _replied = false;
    bool _finished = false;
};

// Qt's widget dialog, for a desktop without a portal.
void openWidgetDialog(const FilePickerOptions &options, QObject *context, DesktopFilePicker::Done done)
{
    if (const DesktopFilePicker::DialogOpener &opener = testDialog()) {
        // With a test opener, the lock's closer answers empty; the once-only guard in open drops
        // any later answer from the opener.
        openChooserCloser() = [done] { done({}); };
        opener(options, std::move(done));
        return;
    }
    // QFileDialog needs a QApplication. A GUI-only or core application gets an empty result
    // straight away.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcPicker) << "no file chooser: neither a portal nor widgets";
        done({});
        return;
    }
    auto *dialog = new QFileDialog(nullptr, options.title, DesktopFilePicker::startFolder(options.purpose));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    if (options.folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!options.nameFilters.isEmpty())
            dialog->setNameFilters(options.nameFilters);
    }
    Q_UNUSED(context);
    // Modal to its window: the conversation behind it cannot change while it is open.
    if (options.window) {
        // winId creates the native window, so windowHandle is non-null and can be given its
        // transient parent.
        dialog->winId();
        if (QWindow *handle = dialog->windowHandle())
            handle->setTransientParent(options.window);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, options, done](int code) {
        // A dialog that is not accepted gives an empty list, and so an empty result.
        done(DesktopFilePicker::accept(options, code == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>()));
    });
    // A QPointer, because WA_DeleteOnClose deletes the dialog once it closes. reject emits
    // finished, which calls done.
    openChooserCloser() = [shown = QPointer<QFileDialog>(dialog)] {
        if (shown)
            shown->reject();
    };
    dialog->open();
}

} // namespace

void DesktopFilePicker::open(const FilePickerOptions &options, QObject *context, Done done)
{
    // The test chooser answers synchronously and skips the hold and the open flag; nullopt counts
    // as cancelled.
    if (const Chooser &chooser = testChooser()) {
        const std::optional<QList<QUrl>> chosen = chooser(options);
        done(accept(options, chosen.value_or(QList<QUrl>())));
        return;
    }
    if (choosersHeld()) {
        done({});
        return;
    }
    // One chooser at a time: another click while one opens or is open asks for no second one.
    if (chooserOpen()) {
        qCDebug(lcPicker) << "a file chooser is already open";
        done({});
        return;
    }
    chooserOpen() = true;
    QPointer<QObject> alive(context);
    // Once: a chooser closed by the lock may still answer later.
    auto answered = std::make_shared<bool>(false);
    // chooserOpen is cleared before the caller is called, even when the context has gone, so a
    // vanished caller cannot block every later chooser. A second answer, such as the real dialog
    // finishing after the lock's closer, is dropped.
    Done guarded = [alive, done, answered](const FilePickerResult &r) {
        if (std::exchange(*answered, true))
            return;
        chooserOpen() = false;
        if (alive)
            done(r);
    };
    // portalAvailable may make a blocking D-Bus call to list activatable names.
    if (!portalAvailable()) {
        openWidgetDialog(options, context, guarded);
        return;
    }
    // The fallback may come seconds later, when the caller may have gone.
    auto *request = new PortalRequest(options, guarded, [options, alive, guarded] {
        if (alive)
            openWidgetDialog(options, alive, guarded);
        else
            guarded({});
    });
    // Used by setHeld to cancel; a QPointer, because the request deletes itself when it finishes.
    openChooserCloser() = [request = QPointer<PortalRequest>(request)] {
        if (request)
            request->cancel();
    };
    request->start();
}

void DesktopFilePicker::setHeld(bool held)
{
    choosersHeld() = held;
    if (held) {
        // The closer is taken out before it runs, so it runs at most once. setHeld(false) only
        // clears the flag.
        const std::function<void()> closer = std::exchange(openChooserCloser(), nullptr);
        if (closer)
            closer();
    }
}

QString DesktopFilePicker::startFolder(const QString &purpose)
{
    const QString last = lastFolders().value(purpose);
    // A remembered folder that no longer exists falls back to the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void DesktopFilePicker::rememberFolder(const QString &purpose, const QString &folder)
{
    lastFolders().insert(purpose, folder);
}

void DesktopFilePicker::forgetFolders()
{
    lastFolders().clear();
}

QStringList DesktopFilePicker::patternsOf(const QStringList &nameFilters)
{
    QStringList patterns;
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
    for (const QString &filter : nameFilters) {
        const QRegularExpressionMatch m = inParentheses.match(filter);
        // "Images (*.png *.jpg)" gives "*.png" and "*.jpg". A filter with no parentheses is split
        // whole, so "*.txt *.md" gives two patterns.
        const QString list = m.hasMatch() ? m.captured(1) : filter;
        for (const QString &p : list.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            patterns << p;
    }
    return patterns;
}

bool DesktopFilePicker::matchesFilters(const QString &fileName, const QStringList &nameFilters)
{
    const QStringList patterns = patternsOf(nameFilters);
    // No patterns means any name matches, the same as "*".
    if (patterns.isEmpty())
        return true;
    for (const QString &p : patterns) {
        if (p == QLatin1String("*"))
            return true;
        // Case-insensitive, so "PHOTO.PNG" matches "*.png".
        const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(p),
            QRegularExpression::CaseInsensitiveOption);
        if (glob.match(fileName).hasMatch())
            return true;
    }
    return false;
}

FilePickerResult DesktopFilePicker::accept(const FilePickerOptions &options, const QList<QUrl> &chosen)
{
    FilePickerResult result;
    // A folder or single choice allows 1 entry. A multiple choice allows maxCount, but never fewer
    // than 1: maxCount 0 gives 1 and 5 gives 5.
    const int limit = options.folder || !options.multiple ? 1 : std::max(1, options.maxCount);
    for (const QUrl &url : chosen) {
        const QFileInfo info(url.toLocalFile());
        const bool fits = url.isLocalFile() && info.exists()
            && (options.folder ? info.isDir()
                               : info.isFile() && matchesFilters(info.fileName(), options.nameFilters));
        // An entry is refused when it is not a local path, does not exist, is the wrong kind, or
        // fails the filters. Entries that fit but exceed the limit are dropped with truncated set,
        // and are not listed as refused.
        if (!fits) {
            result.refused << (url.isLocalFile() ? url.toLocalFile() : url.toString());
            continue;
        }
        if (int(result.files.size()) >= limit) {
            result.truncated = true;
            continue;
        }
        result.files << QUrl::fromLocalFile(info.absoluteFilePath());
    }
    if (!result.files.isEmpty()) {
        const QFileInfo first(result.files.first().toLocalFile());
        // Both branches give the folder that holds the first accepted entry; for a folder choice,
        // that is its parent.
        rememberFolder(options.purpose, options.folder ? first.absolutePath() : first.absolutePath());
    }
    return result;
}

std::optional<QUrl> DesktopFilePicker::typedPath(const QString &text, const QString &folder, bool wantFolder)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    // "~" becomes the home folder, "~/docs" becomes home plus "/docs", and a file URL becomes its
    // local path. A relative path is then resolved against folder.
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (const QUrl url(path); url.isLocalFile())
        path = url.toLocalFile();
    const QFileInfo info(QDir(folder).absoluteFilePath(path));
    // The entry must exist and be of the kind asked for: a folder when wantFolder is true,
    // anything else when it is false.
    if (!info.exists() || info.isDir() != wantFolder)
        return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

QString DesktopFilePicker::portalParentWindow(const QString &platformName, quintptr nativeId)
{
    if (platformName == QLatin1String("xcb") && nativeId != 0)
        return QStringLiteral("x11:") + QString::number(quint64(nativeId), 16);
    return QString();
}

QString DesktopFilePicker::portalParentWindow(QWindow *window)
{
    if (!window || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QString();
    const QString platform = QGuiApplication::platformName();
    // Only X11 has a handle the portal reads; no native window is made for the others.
    if (platform != QLatin1String("xcb"))
        return QString();
    // winId creates a native window if none exists yet; this only happens on X11.
    return portalParentWindow(platform, quintptr(window->winId()));
}

QVariantMap DesktopFilePicker::portalOptions(const FilePickerOptions &options)
{
    registerPortalTypes();
    QVariantMap map;
    map.insert(QStringLiteral("modal"), true);
    // The portal allows several entries only when more than one may be kept; accept still enforces
    // maxCount.
    map.insert(QStringLiteral("multiple"), options.multiple && !options.folder && options.maxCount > 1);
    map.insert(QStringLiteral("directory"), options.folder);
    // A byte string ending in NUL, as the portal reads it.
    QByteArray folder = QFile::encodeName(startFolder(options.purpose));
    // The NUL is appended after encoding, so the bytes sent end in a terminating zero.
    folder.append('\0');
    map.insert(QStringLiteral("current_folder"), folder);
    if (!options.folder && !options.nameFilters.isEmpty()) {
        QList<PortalFilter> filters;
        for (const QString &filter : options.nameFilters) {
            PortalFilter f;
            f.name = filterName(filter);
            for (const QString &p : patternsOf({filter}))
                f.rules << PortalFilterRule {0, p};
            filters << f;
        }
        map.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        // The first filter is preselected.
        map.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    return map;
}

void DesktopFilePicker::setChooserForTests(Chooser chooser)
{
    testChooser() = std::move(chooser);
}

void DesktopFilePicker::setDialogForTests(DialogOpener opener)
{
    testDialog() = std::move(opener);
}

void DesktopFilePicker::setPortalAnswerTimeout(std::chrono::milliseconds timeout)
{
    portalAnswerTimeout() = timeout;
}

// --- the view's request ---

FilePickerOptions FilePickerRequest::options() const
{
    FilePickerOptions o;
    o.title = _title;
    o.folder = _folder;
    // maxCount is raised to at least 1, and multiple follows from it, so maxCount 3 allows several
    // entries and 1 allows one.
    o.maxCount = std::max(1, _maxCount);
    o.multiple = o.maxCount > 1;
    o.nameFilters = _nameFilters;
    o.purpose = _purpose;
    return o;
}

void FilePickerRequest::open()
{
    // One chooser per request object at a time; further opens are ignored while it is busy.
    if (_busy)
        return;
    _busy = true;
    emit busyChanged();
    // This object is the context, so if it is destroyed before the answer comes, the callback is
    // not run.
    DesktopFilePicker::open(options(), this, [this](const FilePickerResult &result) {
        _busy = false;
        emit busyChanged();
        if (result.files.isEmpty())
            emit rejected();
        else
            emit accepted(result.files);
    });
}

#include "DesktopFilePicker.moc"
