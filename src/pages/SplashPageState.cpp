/*
 * Runs the splash screen's start-up sequence. setPage schedules initialize once, either after the
 * page's window swaps its first frame or on the next event-loop turn. initialize sends the client
 * metadata to the core and starts the socket listener, stepping the status through its stages. It
 * ends by emitting sequenceFinished or by showing the error text. retry hides the error and runs
 * initialize again.
 */
#include "pages/SplashPageState.h"

#include "common/BuildInfo.h"
#include "common/Global.h"
#include "common/Json.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "platform/DeviceInfo.h"

#include <QLoggingCategory>
#include <QQuickWindow>
#include <QTimer>

#include <qcoro/qcorotimer.h>

// The category is enabled only from warnings up, so the debug message on failure appears only when
// the category is turned on.
Q_LOGGING_CATEGORY(lcSplash, "quillmere.splash", QtWarningMsg)

SplashPageState::SplashPageState(QObject *parent)
    : QObject(parent)
{
}

void SplashPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    // _scheduled makes the start happen once per object, even if the page is cleared and set
    // again; later runs come only from retry.
    if (!_page || _scheduled)
        return;
    _scheduled = true;
    // After the first frame of the screen.
    auto start = [self = QPointer(this)] {
        if (self)
            self->initialize();
    };
    // The single-shot connection removes itself after the first swapped frame. If there is no
    // window yet, the start is queued to the next event-loop turn instead. Both use this object as
    // context, and the QPointer check guards the call.
    if (QQuickWindow *window = _page->window())
        connect(window, &QQuickWindow::frameSwapped, this, start, Qt::SingleShotConnection);
    else
        QTimer::singleShot(0, this, start);
}

// The sequence stops silently whenever the page is gone or hidden.
bool SplashPageState::isShown() const
{
    return _page && _page->isVisible();
}

void SplashPageState::setStatus(Status status)
{
    if (_status == status)
        return;
    _status = status;
    emit statusChanged();
}

// Hides the error and runs the sequence again at once, not after a frame; the status reads
// Retrying until the first stage sets it.
void SplashPageState::retry()
{
    _errorVisible = false;
    emit errorChanged();
    setStatus(Status::Retrying);
    initialize();
}

void SplashPageState::showInitError(const QString &error)
{
    _errorText = error;
    _errorVisible = true;
    emit errorChanged();
}

QCoro::Task<> SplashPageState::initialize()
{
    QPointer self(this);
    // Yielding to the event loop first makes initialize return to its caller before doing any
    // work, and the shown check then sees the page's state after that turn.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !isShown())
        co_return;

    QString failure;
    try {
        setStatus(Status::LoadingConfiguration);
        Global::appVersion = QStringLiteral(QUILLMERE_VERSION);
        Global::appSupportDir = PlatformPaths::appSupportDir();

        const QString language = DeviceInfo::preferredLanguageTag();
        const QString osVersion = DeviceInfo::osVersion();
        Json meta = Json::object();
        meta["version"] = Global::appVersion.toStdString();
        meta["language"] = language.toStdString();
        meta["user_agent"] = DeviceInfo::userAgent(Global::appVersion, DeviceInfo::osName(),
                                                   osVersion, DeviceInfo::modelIdentifier(),
                                                   language)
                                 .toStdString();
        meta["git_commit"] = QUILLMERE_GIT_COMMIT;
        meta["os_version"] = osVersion.toStdString();
        // No answer is awaited for the metadata call.
        handler().callFuncNoResp(QStringLiteral("public.setClientMeta"),
                                 QString::fromStdString(meta.dump()));

        // The await sits inside the try, so a failing listener start lands in the catch; after
        // resuming, the object and the page are checked again.
        co_await UnixSocketListener::start(Global::socketInfo);
        if (!self || !isShown())
            co_return;
        setStatus(Status::CheckingUserInfo);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A throw after the await can come after the object was destroyed, so the guard is checked
    // before any member is used.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qCDebug(lcSplash).noquote() << "❌ [SplashPage] Initialization error:" << failure;
        // The error is shown only while the page is visible. Either way, the sequence ends without
        // sequenceFinished until retry starts it again.
        if (isShown())
            showInitError(failure);
        co_return;
    }
    emit sequenceFinished();
}
