#include "ui/Toast.h"

#include "ui/AppLock.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"

#include <QLoggingCategory>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <functional>

Q_LOGGING_CATEGORY(lcToast, "quillmere.toast", QtWarningMsg)

namespace {

QPointer<QQuickItem> currentCapsuleEntry;
QPointer<QQuickItem> currentSnackBarEntry;
std::chrono::milliseconds snackBarDurationOverride {0};

// Where a toast of the caller goes: over the nested stack that holds it (the
// right-hand panel), else over the window on its popup layer, above the pages
// and dialogs. The toast is placed in the host and laid over the area.
struct ToastPlace
{
    QQuickItem *host = nullptr;
    QQuickItem *area = nullptr;
};

// While the app is locked, what is raised from under the lock screen is dropped.
ToastPlace placeFor(QQuickItem *caller)
{
    if (!Navigation::isMounted(caller) || AppLock::covers(caller))
        return {};
    QQuickItem *stack = Navigation::nearestStack(caller);
    if (stack && stack != Navigation::rootStackOf(caller) && stack->parentItem())
        return {stack->parentItem(), stack};
    QQuickItem *layer = popupLayerOf(caller->window());
    QQuickItem *host = layer ? layer : caller->window()->contentItem();
    return {host, host};
}

// The lowest bottom edge, in the area's coordinates, of the headers of the pages shown at the
// top of the area (the app bars with their titles and actions), or 0 without one. Lists are
// not searched: no page header lies in their rows.
qreal headersBottom(QQuickItem *area)
{
    if (!area || !area->window())
        return 0;
    QQuickItem *top = area->inherits("QQuickOverlay") ? area->window()->contentItem() : area;
    qreal bottom = 0;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible() || child->inherits("QQuickOverlay") || child->inherits("QQuickFlickable"))
                continue;
            if (child->inherits("QQuickPage")) {
                auto *header = child->property("header").value<QQuickItem *>();
                if (header && header->isVisible() && header->height() > 0) {
                    const QRectF r = header->mapRectToItem(area, QRectF(0, 0, header->width(), header->height()));
                    // A header at the area's top.
                    if (r.top() <= 1 && r.bottom() > bottom && r.width() > 0)
                        bottom = r.bottom();
                }
            }
            visit(child);
        }
    };
    visit(top);
    return bottom;
}

QQuickItem *createIn(QQuickItem *host, const char *file, const QVariantMap &properties)
{
    QQmlEngine *engine = qmlEngine(host);
    if (!engine)
        engine = qmlEngine(host->window());
    if (!engine) {
        qCWarning(lcToast) << "no QML engine for the toast's host";
        return nullptr;
    }
    QQmlComponent component(engine, PageRegistry::url(QLatin1String(file)));
    QQmlContext *context = qmlContext(host) ? qmlContext(host) : engine->rootContext();
    QObject *object = component.createWithInitialProperties(properties, context);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qCWarning(lcToast).noquote() << "cannot create" << file << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(host);
    // It goes with the area it belongs to.
    QObject::connect(host, &QObject::destroyed, item, &QObject::deleteLater);
    return item;
}

// Calls a function when a signal declared in QML is emitted.
class ToastRelay : public QObject
{
    Q_OBJECT
public:
    ToastRelay(QObject *sender, const char *signature, std::function<void()> f)
        : QObject(sender), _f(std::move(f))
    {
        const QMetaObject *mo = sender->metaObject();
        const int index = mo->indexOfSignal(QMetaObject::normalizedSignature(signature));
        if (index < 0) {
            qCWarning(lcToast) << "no signal" << signature;
            return;
        }
        QObject::connect(sender, mo->method(index), this,
            metaObject()->method(metaObject()->indexOfSlot("fire()")));
    }

public slots:
    void fire()
    {
        if (_f)
            _f();
    }

private:
    std::function<void()> _f;
};

// Takes a toast off the screen at once, without its animation; current forgets it if it held it.
void dismissToast(QPointer<QQuickItem> &current, QQuickItem *item)
{
    if (!item)
        return;
    if (current == item)
        current = nullptr;
    item->setVisible(false);
    item->deleteLater();
}

} // namespace

void showTopCapsule(QQuickItem *caller, const QString &message, ToastVariant variant,
    std::chrono::milliseconds duration, const QColor &color)
{
    // The capsule on screen goes at once.
    dismissToast(currentCapsuleEntry, currentCapsuleEntry);
    const ToastPlace place = placeFor(caller);
    if (!place.host)
        return;
    QQuickItem *capsule = createIn(place.host, PageName::ToastCapsule,
        {{QStringLiteral("message"), message}, {QStringLiteral("variant"), int(variant)},
            {QStringLiteral("customColor"), color},
            {QStringLiteral("durationMs"), int(duration.count())},
            {QStringLiteral("area"), QVariant::fromValue(place.area)},
            // Below the page headers, whose titles and actions it would cover.
            {QStringLiteral("topInset"), headersBottom(place.area)}});
    if (!capsule)
        return;
    QPointer<QQuickItem> self(capsule);
    new ToastRelay(capsule, "dismissed()", [self] { dismissToast(currentCapsuleEntry, self); });
    currentCapsuleEntry = capsule;
}

void showErrorToast(
    QQuickItem *caller, const QString &message, std::optional<std::chrono::milliseconds> duration)
{
    showTopCapsule(caller, message, ToastVariant::error, duration.value_or(defaultToastDuration));
}

void showSuccessToast(QQuickItem *caller, const QString &message)
{
    showTopCapsule(caller, message, ToastVariant::success, defaultToastDuration);
}

void showInfoToast(QQuickItem *caller, const QString &message)
{
    showTopCapsule(caller, message, ToastVariant::info, defaultToastDuration);
}

void showWarningToast(QQuickItem *caller, const QString &message)
{
    showTopCapsule(caller, message, ToastVariant::warning, defaultToastDuration);
}

void showActionSnackBar(QQuickItem *caller, const QString &actionLabel, const QString &message,
    std::function<void()> action)
{
    dismissToast(currentSnackBarEntry, currentSnackBarEntry);
    const ToastPlace place = placeFor(caller);
    if (!place.host)
        return;
    QQuickItem *bar = createIn(place.host, PageName::ToastSnackBar,
        {{QStringLiteral("area"), QVariant::fromValue(place.area)},
            {QStringLiteral("actionLabel"), actionLabel}, {QStringLiteral("message"), message}});
    if (!bar)
        return;
    QPointer<QQuickItem> self(bar);
    new ToastRelay(bar, "actionPressed()", [self, action = std::move(action)] {
        if (!self || currentSnackBarEntry != self)
            return;
        dismissToast(currentSnackBarEntry, self);
        if (action)
            action();
    });
    auto *timer = new QTimer(bar);
    timer->setObjectName(QStringLiteral("snackBarTimer"));
    timer->setSingleShot(true);
    timer->setInterval(actionSnackBarDuration());
    QObject::connect(
        timer, &QTimer::timeout, bar, [self] { dismissToast(currentSnackBarEntry, self); });
    timer->start();
    currentSnackBarEntry = bar;
}

std::chrono::milliseconds actionSnackBarDuration()
{
    return snackBarDurationOverride.count() > 0 ? snackBarDurationOverride : defaultSnackBarDuration;
}

void setActionSnackBarDurationForTests(std::chrono::milliseconds duration)
{
    snackBarDurationOverride = duration;
}

QQuickItem *currentCapsule()
{
    return currentCapsuleEntry;
}

QQuickItem *currentSnackBar()
{
    return currentSnackBarEntry;
}

void Toast::showInfo(QQuickItem *caller, const QString &message)
{
    showInfoToast(caller, message);
}

#include "Toast.moc"
