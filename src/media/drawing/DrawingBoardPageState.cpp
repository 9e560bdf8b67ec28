#include "media/drawing/DrawingBoardPageState.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "libso/RespData.h"
#include "models/StartSendChatAssetReq.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(lcDrawing, "quillmere.drawing", QtWarningMsg)

namespace {

QString &lastWritten()
{
    static QString path;
    return path;
}

} // namespace

DrawingBoardPageState::DrawingBoardPageState(QObject *parent) : QObject(parent) { }

QByteArray DrawingBoardPageState::capture() const
{
    if (!_canvas || !Navigation::isMounted(_canvas)) {
        qCWarning(lcDrawing) << "the board is not shown: no picture";
        return {};
    }
    const QByteArray png = _controller.toPng(_canvas->size(), 2.0);
    if (png.isEmpty())
        qCWarning(lcDrawing) << "the picture could not be made at" << _canvas->size();
    return png;
}

bool DrawingBoardPageState::send()
{
    const QByteArray png = capture();
    if (png.isEmpty() || !_page)
        return false;
    return Navigation::popPage(_page, QVariant(png));
}

QString DrawingBoard::lastFile()
{
    return lastWritten();
}

QCoro::Task<DrawingBoard::Outcome> DrawingBoard::sendDrawing(QPointer<QQuickItem> caller,
    QString convType, QString chatId, QPointer<ConversationContext> conversation)
{
    if (!caller)
        co_return Outcome::unavailable;
    // The spec and the task are named: GCC 12 destroys the temporaries of a co_await
    // expression twice across the suspension, which corrupts the heap.
    const PageSpec spec = PageSpec::named(PageName::DrawingBoardPage);
    QCoro::Task<QVariant> closed = Navigation::pushPage(caller, spec);
    const QVariant result = co_await closed;
    const QByteArray png = result.toByteArray();
    if (!caller || png.isEmpty())
        co_return Outcome::cancelled;
    // The conversation does not take messages now (slow mode, a left group, a block).
    if (conversation && !conversation->mayStartOtherSend())
        co_return Outcome::refused;
    const QString dir = PlatformPaths::appCacheDir();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/drawing_")
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(png) != png.size()
        || !file.flush()) {
        qCWarning(lcDrawing) << "the picture could not be written:" << file.errorString();
        file.close();
        QFile::remove(path);
        showErrorToast(caller,
            L10n::instance().tr().sendFailedWithError(file.errorString()));
        co_return Outcome::failed;
    }
    file.close();
    lastWritten() = path;

    StartSendChatAssetReq request;
    request.convType = convType;
    request.chatId = chatId;
    request.filePath = path;
    request.contentType = QStringLiteral("image");
    request.original = false;
    request.duration = 0;
    request.effect = QString();
    const MessageSender::Result sent = co_await MessageSender::sendAsset(request);
    const RespData<Json> &resp = sent.answer;
    // The core copies the file before it answers, so ours is no longer needed. Without an
    // answer (the wait ran out while the call queued) the core may still come to read it.
    if (resp.code == RespData<Json>::bridgeFailureCode)
        QTimer::singleShot(std::chrono::minutes(2), [path] { QFile::remove(path); });
    else
        QFile::remove(path);
    // Slow mode records no drawing.
    if (sent.isSent())
        co_return Outcome::sent;
    // A refusal made no message: say so. Other failures show as a failed message.
    if (sent.isRefused()) {
        if (caller)
            showErrorToast(caller, L10n::instance().tr().sendFailedWithError(
                resp.userText(L10n::instance().tr().pleaseTryAgainLater())));
        co_return Outcome::refused;
    }
    co_return Outcome::failed;
}

void DrawingBoard::open(QQuickItem *caller, ConversationContext *conversation)
{
    if (!caller || !conversation)
        return;
    sendDrawing(caller, conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P"),
        conversation->chatId(), conversation);
}
