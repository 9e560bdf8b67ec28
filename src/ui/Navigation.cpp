#include "ui/Navigation.h"

#include "ui/AppLock.h"

#include "common/GlobalEvent.h"
#include "ui/DesktopLayout.h"
#include "ui/PageRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickWindow>
#include <QTimer>

#include <coroutine>
#include <memory>

Q_LOGGING_CATEGORY(lcNavigation, "quillmere.navigation", QtWarningMsg)

namespace {

QPointer<QQuickItem> registeredRoot;
QPointer<QQuickItem> registeredPanel;

bool isStack(const QQuickItem *item)
{
    return item && item->inherits("QQuickStackView");
}

// The outcome of one opened page, completed when the page item goes away.
struct PageWait
{
    bool done = false;
    QVariant result;
    std::coroutine_handle<> waiter;
    PageSpec spec;
    // Opened through pushPage (or into the panel): the page belongs to
    // whichever side the layout gives such pages, and moves with it.
    bool followsLayout = false;
};

struct PageClosed
{
    std::shared_ptr<PageWait> wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { wait->waiter = h; }
    QVariant await_resume() const { return wait->result; }
};

// Pages opened by the helpers, with the slot their result goes into.
QHash<const QQuickItem *, std::shared_ptr<PageWait>> &openPages()
{
    static QHash<const QQuickItem *, std::shared_ptr<PageWait>> pages;
    return pages;
}

std::shared_ptr<PageWait> track(QQuickItem *page, const PageSpec &spec, bool followsLayout)
{
    auto wait = std::make_shared<PageWait>();
    wait->spec = spec;
    wait->followsLayout = followsLayout;
    openPages().insert(page, wait);
    QObject::connect(page, &QObject::destroyed, qApp, [page, wait] {
        openPages().remove(page);
        // Resume the awaiting coroutine outside the item's destruction.
        QMetaObject::invokeMethod(
            qApp,
            [wait] {
                wait->done = true;
                if (auto h = std::exchange(wait->waiter, {}))
                    h.resume();
            },
            Qt::QueuedConnection);
    });
    return wait;
}

// The stack's own JavaScript methods, called through the engine of its view.
QJSValue callStack(QQuickItem *stack, const char *method, const QJSValueList &args)
{
    QQmlEngine *engine = qmlEngine(stack);
    if (!engine)
        return QJSValue(QJSValue::UndefinedValue);
    QJSValue self = engine->toScriptValue(static_cast<QObject *>(stack));
    QJSValue fn = self.property(QString::fromLatin1(method));
    if (!fn.isCallable())
        return QJSValue(QJSValue::UndefinedValue);
    QJSValue answer = fn.callWithInstance(self, args);
    if (answer.isError())
        qCWarning(lcNavigation).noquote()
            << "StackView." << method << "failed:" << answer.toString();
    return answer;
}

QQuickItem *itemAt(QQuickItem *stack, int index)
{
    return qobject_cast<QQuickItem *>(callStack(stack, "get", {QJSValue(index)}).toQObject());
}

QJSValue scriptProperties(QQuickItem *stack, const QVariantMap &properties)
{
    QQmlEngine *engine = qmlEngine(stack);
    return engine ? engine->toScriptValue(properties) : QJSValue();
}

void reportMissingPage(const PageSpec &spec)
{
    // Every screen is built in: one that cannot be found or loaded is a fault, logged.
    qCWarning(lcNavigation).noquote() << "cannot open" << spec.component;
}

QQuickItem *pushPreparedPage(QQuickItem *stack, const PageSpec &spec);

// Whether the app lock's screen is on the stack: nothing goes above it, and what closes under
// it waits for the unlock.
bool lockedOn(QQuickItem *stack)
{
    return AppLock::isLocked() && AppLock::lockPage()
        && Navigation::indexOf(stack, AppLock::lockPage()) >= 0;
}

// Whether the page is on a stack under the app lock's screen.
bool underLock(QQuickItem *stack, const QQuickItem *page)
{
    return lockedOn(stack)
        && Navigation::indexOf(stack, page) < Navigation::indexOf(stack, AppLock::lockPage());
}

// Pushes the page: the kept one of its component when there is one, else one made by the
// stack. nullptr when it did not load, or would lie above the lock screen.
QQuickItem *pushSpec(QQuickItem *stack, const PageSpec &spec)
{
    if (lockedOn(stack))
        return nullptr;
    if (QQuickItem *page = pushPreparedPage(stack, spec))
        return page;
    const QJSValue pushed = callStack(
        stack, "push", {QJSValue(spec.url().toString()), scriptProperties(stack, spec.properties)});
    return qobject_cast<QQuickItem *>(pushed.toQObject());
}

// Pushes and then waits for the page to close; nothing when it did not load.
QCoro::Task<QVariant> pushAndWait(QQuickItem *stack, PageSpec spec, bool followsLayout)
{
    if (!stack || !spec.exists())
        co_return QVariant();
    QQuickItem *page = pushSpec(stack, spec);
    if (!page)
        co_return QVariant();
    // A named awaiter: GCC 12 destroys a temporary one twice across the suspension.
    PageClosed closed {track(page, spec, followsLayout)};
    co_return co_await closed;
}

// A page that can show another target of its kind in place has a QML
// function reopen(properties) answering whether it did.
bool reopenPage(QQuickItem *page, const QVariantMap &properties)
{
    if (!page || page->metaObject()->indexOfMethod("reopen(QVariant)") < 0)
        return false;
    QVariant done;
    if (!QMetaObject::invokeMethod(page, "reopen", Q_RETURN_ARG(QVariant, done),
            Q_ARG(QVariant, QVariant(properties))))
        return false;
    return done.toBool();
}

// The panel's first opened page (the one above its home page), when it is of
// the requested component and reopens with the requested properties; the pages
// above it close. False leaves the panel as it was.
bool reopenInPanel(QQuickItem *panel, const PageSpec &spec)
{
    if (Navigation::depth(panel) < 2 || panel->property("busy").toBool())
        return false;
    QQuickItem *page = itemAt(panel, 1);
    const auto it = openPages().constFind(page);
    if (it == openPages().constEnd() || it.value()->spec.component != spec.component
        || page->metaObject()->indexOfMethod("reopen(QVariant)") < 0)
        return false;
    const std::shared_ptr<PageWait> wait = it.value();
    if (Navigation::depth(panel) > 2)
        callStack(panel, "pop", {qmlEngine(panel)->toScriptValue(static_cast<QObject *>(page))});
    if (!reopenPage(page, spec.properties))
        return false;
    // What the page shows now, should the layout move it to the other side.
    wait->spec = spec;
    return true;
}

// --- pages made ahead ---

// How long after a kept page was taken (or the root stack came) the next one
// is started: the frames of the open come first.
constexpr int prepareDelayMs = 400;

class PageIncubator : public QQmlIncubator
{
public:
    PageIncubator(const QString &component, std::function<void(PageIncubator *)> done)
        : QQmlIncubator(Asynchronous), component(component), _done(std::move(done))
    { }
    QString component;
    std::unique_ptr<QQmlComponent> source;

protected:
    void statusChanged(Status status) override
    {
        if (status == Ready || status == Error)
            _done(this);
    }

private:
    std::function<void(PageIncubator *)> _done;
};

void startNextPreparedPage();

struct PreparedPages
{
    PreparedPages()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &startNextPreparedPage);
    }
    QStringList components;
    QHash<QString, QPointer<QQuickItem>> kept;
    std::unique_ptr<PageIncubator> making;
    QTimer timer;
};

PreparedPages &prepared()
{
    static PreparedPages p;
    return p;
}

void schedulePreparedPages(int delayMs)
{
    PreparedPages &p = prepared();
    if (p.components.isEmpty() || p.making)
        return;
    if (!p.timer.isActive() || p.timer.remainingTime() > delayMs)
        p.timer.start(delayMs);
}

void dropKeptPage(const QString &component)
{
    if (QQuickItem *page = prepared().kept.take(component))
        page->deleteLater();
}

// Every kept page and the one being made go (the root stack is going).
void dropPreparedPages()
{
    PreparedPages &p = prepared();
    p.timer.stop();
    for (const QPointer<QQuickItem> &page : std::as_const(p.kept))
        delete page.data();
    p.kept.clear();
    if (p.making) {
        p.making->clear();
        p.making.reset();
    }
}

// A kept page takes the size of the stack it will most likely be pushed onto (the
// panel in the three-column layout, else the root stack) while the app is idle, so
// that the push does not lay the page and its popups out again: the stack sets the
// size again when it takes the page, which is then no change.
void sizeKeptPage(QQuickItem *page)
{
    QQuickItem *stack = registeredRoot;
    if (stack && registeredPanel && registeredPanel->window() == stack->window()
        && isDesktopThreeColumn(stack))
        stack = registeredPanel;
    if (stack && stack->width() > 0 && stack->height() > 0) {
        page->setImplicitWidth(stack->width());
        page->setImplicitHeight(stack->height());
    }
}

void preparedPageDone(PageIncubator *incubator)
{
    PreparedPages &p = prepared();
    if (p.making.get() != incubator)
        return;
    auto *page = qobject_cast<QQuickItem *>(incubator->object());
    if (incubator->isReady() && page) {
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        dropKeptPage(incubator->component);
        p.kept.insert(incubator->component, page);
        sizeKeptPage(page);
    } else {
        qCWarning(lcNavigation).noquote() << "cannot prepare" << incubator->component;
        delete incubator->object();
        // Not tried again: the component does not load.
        p.components.removeAll(incubator->component);
    }
    // Let go outside the incubator's own call.
    QTimer::singleShot(0, qApp, [] {
        prepared().making.reset();
        schedulePreparedPages(0);
    });
}

void startNextPreparedPage()
{
    PreparedPages &p = prepared();
    if (p.making)
        return;
    QQuickItem *root = registeredRoot;
    QQmlEngine *engine = root ? qmlEngine(root) : nullptr;
    if (!engine || !root->window()) {
        schedulePreparedPages(prepareDelayMs);
        return;
    }
    const QStringList components = p.components;
    for (const QString &component : components) {
        if (p.kept.value(component))
            continue;
        const PageSpec spec {component, {}};
        if (!spec.exists()) {
            p.components.removeAll(component);
            schedulePreparedPages(0);
            return;
        }
        auto incubator = std::make_unique<PageIncubator>(component, preparedPageDone);
        incubator->source = std::make_unique<QQmlComponent>(engine, spec.url());
        if (!incubator->source->isReady()) {
            qCWarning(lcNavigation).noquote() << "cannot prepare" << component
                                              << incubator->source->errorString();
            p.components.removeAll(component);
            schedulePreparedPages(0);
            return;
        }
        QQmlContext *context = qmlContext(root);
        PageIncubator *raw = incubator.get();
        p.making = std::move(incubator);
        raw->source->create(*raw, context ? context : engine->rootContext());
        return;
    }
}

// The kept page of the component pushed onto the stack and showing the
// target; nullptr when there is none or it does not take the target.
QQuickItem *pushPreparedPage(QQuickItem *stack, const PageSpec &spec)
{
    PreparedPages &p = prepared();
    QPointer<QQuickItem> page = p.kept.value(spec.component);
    if (!page || qmlEngine(page) != qmlEngine(stack))
        return nullptr;
    p.kept.remove(spec.component);
    schedulePreparedPages(prepareDelayMs);
    const QJSValue pushed
        = callStack(stack, "push", {qmlEngine(stack)->toScriptValue(static_cast<QObject *>(page))});
    if (pushed.toQObject() != page.data()) {
        if (page)
            page->deleteLater();
        return nullptr;
    }
    // The stack does not delete a page it did not make: it goes when it leaves.
    QObject::connect(page, &QQuickItem::parentChanged, page, [page](QQuickItem *parent) {
        if (page && !isStack(parent))
            page->deleteLater();
    });
    if (!reopenPage(page, spec.properties)) {
        callStack(stack, "pop", {});
        return nullptr;
    }
    return page;
}

} // namespace

PageSpec PageSpec::named(const char *component)
{
    PageSpec spec;
    spec.component = QString::fromLatin1(component);
    return spec;
}

QUrl PageSpec::url() const
{
    if (component.contains(QLatin1Char(':')))
        return QUrl(component);
    return PageRegistry::url(component);
}

bool PageSpec::exists() const
{
    if (component.isEmpty() || component.contains(QLatin1String("..")))
        return false;
    if (!component.contains(QLatin1Char(':')))
        return PageRegistry::contains(component);
    const QUrl u = url();
    if (u.scheme() == QLatin1String("qrc"))
        return QFile::exists(QLatin1Char(':') + u.path());
    if (u.isLocalFile())
        return QFile::exists(u.toLocalFile());
    return u.isValid();
}

namespace Navigation {

void setRootStack(QQuickItem *stack)
{
    if (registeredRoot == stack)
        return;
    registeredRoot = stack;
    if (stack)
        QObject::connect(stack, &QObject::destroyed, qApp, [stack] {
            if (registeredRoot == stack || !registeredRoot)
                dropPreparedPages();
        });
    // Pages kept for another engine are of no use.
    PreparedPages &p = prepared();
    for (auto it = p.kept.begin(); it != p.kept.end();) {
        if (!it.value() || !stack || qmlEngine(it.value()) != qmlEngine(stack)) {
            if (it.value())
                it.value()->deleteLater();
            it = p.kept.erase(it);
        } else {
            ++it;
        }
    }
    schedulePreparedPages(prepareDelayMs);
}

void setPreparedPages(const QStringList &components)
{
    PreparedPages &p = prepared();
    p.components = components;
    for (const QString &kept : p.kept.keys()) {
        if (!components.contains(kept))
            dropKeptPage(kept);
    }
    schedulePreparedPages(prepareDelayMs);
}

QQuickItem *preparedPage(const QString &component)
{
    return prepared().kept.value(component);
}

void setRightPanelStack(QQuickItem *stack)
{
    registeredPanel = stack;
}

QQuickItem *rightPanelStack()
{
    return registeredPanel;
}

bool isMounted(const QQuickItem *item)
{
    return item && item->window();
}

QQuickItem *nearestStack(const QQuickItem *item)
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (isStack(p))
            return p;
    }
    return nullptr;
}

QQuickItem *rootStackOf(const QQuickItem *item)
{
    if (!item || !item->window())
        return nullptr;
    if (registeredRoot && registeredRoot->window() == item->window())
        return registeredRoot;
    if (auto *named
        = item->window()->contentItem()->findChild<QQuickItem *>(QStringLiteral("rootStack")))
        return named;
    QQuickItem *outermost = nullptr;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (isStack(p))
            outermost = p;
    }
    return outermost;
}

QQuickItem *pageOf(const QQuickItem *item)
{
    for (auto *p = const_cast<QQuickItem *>(item); p; p = p->parentItem()) {
        if (isStack(p->parentItem()))
            return p;
    }
    return nullptr;
}

QQuickItem *sheetAreaOf(const QQuickItem *caller)
{
    if (!isMounted(caller))
        return nullptr;
    QQuickItem *root = rootStackOf(caller);
    for (QQuickItem *p = caller->parentItem(); p && p != root; p = p->parentItem()) {
        if (isStack(p) || p->property("holdsSheets").toBool())
            return p;
    }
    return caller->window()->contentItem();
}

QQuickItem *sheetCallerOf(const QObject *sheet)
{
    if (!sheet)
        return nullptr;
    if (auto *given = qvariant_cast<QQuickItem *>(sheet->property("caller")))
        return given;
    for (QObject *o = sheet->parent(); o; o = o->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(o))
            return item;
    }
    return nullptr;
}

QCoro::Task<QVariant> pushPage(QQuickItem *caller, PageSpec spec)
{
    if (!isMounted(caller))
        co_return QVariant();
    if (!spec.exists()) {
        reportMissingPage(spec);
        co_return QVariant();
    }
    QQuickItem *root = rootStackOf(caller);
    QQuickItem *nearest = nearestStack(caller);
    if (!nearest)
        nearest = root; // a dialog or sheet: it lives above the root stack
    if (isDesktopThreeColumn(caller) && nearest == root && registeredPanel
        && registeredPanel->window() == caller->window()) {
        // The page shown in the panel takes the new target when it can.
        if (!reopenInPanel(registeredPanel, spec))
            emitGlobalEvent(GlobalEventType::pushRightPanel, QVariant::fromValue(spec));
        co_return QVariant();
    }
    // Nothing opens above the lock screen.
    if (lockedOn(nearest))
        co_return QVariant();
    QQuickItem *page = pushSpec(nearest, spec);
    if (!page) {
        reportMissingPage(spec);
        co_return QVariant();
    }
    // A named awaiter: GCC 12 destroys a temporary one twice across the suspension.
    PageClosed closed {track(page, spec, true)};
    co_return co_await closed;
}

QCoro::Task<QVariant> replacePage(QQuickItem *caller, PageSpec spec)
{
    if (!isMounted(caller))
        co_return QVariant();
    if (!spec.exists()) {
        reportMissingPage(spec);
        co_return QVariant();
    }
    QQuickItem *stack = nearestStack(caller);
    QQuickItem *own = pageOf(caller);
    if (!stack || !own) {
        reportMissingPage(spec);
        co_return QVariant();
    }
    // Under the lock screen the replacement would take it away too.
    if (underLock(stack, own))
        co_return QVariant();
    QJSValue target = qmlEngine(stack)->toScriptValue(static_cast<QObject *>(own));
    QJSValue pushed = callStack(stack, "replace",
        {target, QJSValue(spec.url().toString()), scriptProperties(stack, spec.properties)});
    auto *page = qobject_cast<QQuickItem *>(pushed.toQObject());
    if (!page)
        co_return QVariant();
    // A named awaiter: GCC 12 destroys a temporary one twice across the suspension.
    PageClosed closed {track(page, spec, true)};
    co_return co_await closed;
}

QCoro::Task<QVariant> pushOnStack(QQuickItem *stack, PageSpec spec, Placement placement)
{
    return pushAndWait(stack, std::move(spec), placement == Placement::followsLayout);
}

QList<PageSpec> takeLayoutPages(QQuickItem *stack, int above)
{
    const int n = depth(stack);
    QList<PageSpec> specs;
    for (int i = above + 1; i < n; ++i) {
        const auto it = openPages().constFind(itemAt(stack, i));
        if (it == openPages().constEnd() || !it.value()->followsLayout)
            return {}; // a flow of its own sits above: leave the stack alone
        specs << it.value()->spec;
    }
    if (!specs.isEmpty())
        callStack(stack, "pop",
            {qmlEngine(stack)->toScriptValue(static_cast<QObject *>(itemAt(stack, above)))});
    return specs;
}

int indexOf(QQuickItem *stack, const QQuickItem *page)
{
    const int n = depth(stack);
    for (int i = 0; i < n; ++i) {
        if (itemAt(stack, i) == page)
            return i;
    }
    return -1;
}

bool goBack(QQuickWindow *window)
{
    auto followsLayout = [](QQuickItem *page) {
        const auto it = openPages().constFind(page);
        return it != openPages().constEnd() && it.value()->followsLayout;
    };
    QQuickItem *root
        = registeredRoot && registeredRoot->window() == window ? registeredRoot.data() : nullptr;
    if (!root && window)
        root = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("rootStack"));
    if (!root || root->property("busy").toBool())
        return false;
    // What is in front: the root stack's top page, else the panel's.
    QQuickItem *stack = root;
    if (depth(root) <= 1) {
        if (!registeredPanel || registeredPanel->window() != window || depth(registeredPanel) <= 1)
            return false;
        stack = registeredPanel;
    }
    QQuickItem *top = currentPage(stack);
    if (!followsLayout(top) || stack->property("busy").toBool())
        return false;
    // A page that would lose work asks first, and pops itself on the answer.
    if (top->property("asksBeforeBack").toBool()
        && top->metaObject()->indexOfSignal("backAsked()") >= 0)
        return QMetaObject::invokeMethod(top, "backAsked");
    return popPage(top);
}

bool popPage(QQuickItem *item, const QVariant &result)
{
    QQuickItem *page = pageOf(item);
    QQuickItem *stack = page ? page->parentItem() : nullptr;
    if (!stack)
        return false;
    const int index = indexOf(stack, page);
    if (index <= 0)
        return false;
    if (underLock(stack, page)) {
        // Closed once the lock screen has gone, which would go with it now.
        QPointer<QQuickItem> later(page);
        AppLock::afterUnlock(page, [later, result] {
            if (later)
                popPage(later, result);
        });
        return true;
    }
    if (auto it = openPages().find(page); it != openPages().end())
        it.value()->result = result;
    QQuickItem *below = itemAt(stack, index - 1);
    callStack(stack, "pop", {qmlEngine(stack)->toScriptValue(static_cast<QObject *>(below))});
    return true;
}

bool backToPageBelow(QQuickItem *caller, const QString &component, const char *property,
    const QVariant &value)
{
    QQuickItem *page = pageOf(caller);
    QQuickItem *stack = page ? page->parentItem() : nullptr;
    if (!stack || !isStack(stack))
        return false;
    const int index = indexOf(stack, page);
    if (index <= 0)
        return false;
    QQuickItem *below = itemAt(stack, index - 1);
    const auto it = openPages().constFind(below);
    if (it == openPages().constEnd() || it.value()->spec.component != component
        || !below->property(property).isValid() || below->property(property) != value)
        return false;
    return popPage(page);
}

bool replaceAll(QQuickItem *stack, const PageSpec &spec)
{
    if (!isStack(stack) || !qmlEngine(stack) || !spec.exists())
        return false;
    // A null target replaces all items of the stack.
    const QJSValue replaced = callStack(stack, "replace",
        {QJSValue(QJSValue::NullValue), QJSValue(spec.url().toString()),
            scriptProperties(stack, spec.properties)});
    return replaced.isQObject() && replaced.toQObject();
}

void popToFirst(QQuickItem *stack)
{
    if (!stack || depth(stack) <= 1)
        return;
    if (lockedOn(stack)) {
        QPointer<QQuickItem> later(stack);
        AppLock::afterUnlock(stack, [later] { popToFirst(later); });
        return;
    }
    callStack(stack, "pop", {QJSValue(QJSValue::NullValue)});
}

int depth(QQuickItem *stack)
{
    return stack ? stack->property("depth").toInt() : 0;
}

QQuickItem *currentPage(QQuickItem *stack)
{
    return stack ? qvariant_cast<QQuickItem *>(stack->property("currentItem")) : nullptr;
}

} // namespace Navigation

void NavigationHelper::push(
    QQuickItem *caller, const QString &component, const QVariantMap &properties)
{
    Navigation::pushPage(caller, PageSpec {component, properties});
}

bool NavigationHelper::pop(QQuickItem *caller, const QVariant &result)
{
    return Navigation::popPage(caller, result);
}

QString NavigationHelper::pageUrl(const QString &component) const
{
    return PageSpec {component, {}}.url().toString();
}

QQuickItem *NavigationHelper::sheetArea(QObject *sheet) const
{
    return Navigation::sheetAreaOf(Navigation::sheetCallerOf(sheet));
}
