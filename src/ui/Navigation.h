#pragma once

#include <QList>
#include <QStringList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// A page to open: its QML component and its initial properties. A bare name
// ("AboutPage") names a component of the client (see PageRegistry); anything
// with a scheme ("qrc:/...", "file:/...") is taken as it stands.
struct PageSpec
{
    Q_GADGET
    Q_PROPERTY(QString component MEMBER component)
    Q_PROPERTY(QVariantMap properties MEMBER properties)
public:
    QString component;
    QVariantMap properties;

    // A page by its component's name, without properties. (Built outside coroutine bodies:
    // GCC 12 rejects aggregate initialisers there.)
    static PageSpec named(const char *component);

    QUrl url() const;
    // Whether the component's file is there to be loaded.
    bool exists() const;

    bool operator==(const PageSpec &) const = default;
};
Q_DECLARE_METATYPE(PageSpec)

// The navigation stacks of the window: the root StackView, and in the desktop
// layout the home screen's right-hand panel with its own StackView. Pages
// opened with pushPage or replacePage hand their result back to the awaiting
// coroutine when they are closed; a page closes with a result through popPage.
namespace Navigation {

// The root stack of the running application (the root view registers it).
void setRootStack(QQuickItem *stack);
// The right-hand panel's stack while the home screen shows it, else nullptr.
void setRightPanelStack(QQuickItem *stack);
QQuickItem *rightPanelStack();

// Whether the item is still part of a shown view (it has a window).
bool isMounted(const QQuickItem *item);
// The nearest StackView above the item, or nullptr.
QQuickItem *nearestStack(const QQuickItem *item);
// The root stack of the item's window: the registered one, else the item
// named "rootStack" in the window, else the outermost stack above the item.
QQuickItem *rootStackOf(const QQuickItem *item);
// The page of a stack that holds the item (the item itself when it is one).
QQuickItem *pageOf(const QQuickItem *item);
// Where the bottom sheets of the caller belong: the nearest item that holds it and
// either is a nested stack (the right-hand panel of the desktop layout) or says so
// with a true "holdsSheets" property (the list column of that layout), else the
// window's content item; nullptr when the caller is in no window.
QQuickItem *sheetAreaOf(const QQuickItem *caller);
// The item a sheet was opened from: its "caller" property when set, else the
// item it is declared in (its object parent; the sheet's parent item is the
// window's overlay).
QQuickItem *sheetCallerOf(const QObject *sheet);

// Opens the page. Without the desktop three-column layout, or from inside a
// nested stack, it is pushed onto the nearest stack (the root stack when the
// caller sits in none, as a dialog does) and the task completes with its
// result when it is closed. In the desktop layout from under the root stack,
// the page goes to the right-hand panel through the pushRightPanel event and
// the task completes at once with nothing. A caller that is no longer shown
// opens nothing; a page that cannot be loaded shows an error toast. Both
// complete with nothing. In the panel, when the page above its home page is
// of the same component and has a QML function reopen(properties) that
// answers true, that page shows the new target in place (the pages above it
// close) instead of being closed and made again.
QCoro::Task<QVariant> pushPage(QQuickItem *caller, PageSpec spec);
// Replaces the caller's page on its stack with the new page; completes with the
// new page's result when it is closed.
QCoro::Task<QVariant> replacePage(QQuickItem *caller, PageSpec spec);
// Whether a page pushed with pushOnStack is one of the screens that move
// between the root stack and the right-hand panel when the layout changes.
enum class Placement { fixed, followsLayout };
// Pushes onto the given stack whatever the layout (full-window flows onto the
// root stack, the panel's pages). Completes with the page's result, or with
// nothing when the page could not be loaded (no toast).
QCoro::Task<QVariant> pushOnStack(
    QQuickItem *stack, PageSpec spec, Placement placement = Placement::fixed);
// Closes the pages above the index when every one of them follows the layout
// (see Placement), and returns what they were opened with, bottom first, to
// open them again on the other side; else leaves the stack and returns nothing.
QList<PageSpec> takeLayoutPages(QQuickItem *stack, int above);
// The index of the page on the stack, or -1.
int indexOf(QQuickItem *stack, const QQuickItem *page);
// The Back of the desktop keys: closes the page in front when it is one of
// the screens with a Back button (opened through pushPage or in the panel). A page
// whose asksBeforeBack is true is sent backAsked() instead and leaves itself.
bool goBack(QQuickWindow *window);

// Closes the page that holds the item, with a result for the awaiting
// coroutine; pages above it close too. False when the page is the first of its
// stack or in none. While the app lock's screen is on a stack, nothing is pushed
// above it (the push opens nothing), no page under it is replaced, and a page
// under it (or popToFirst of that stack) closes once the lock has gone.
bool popPage(QQuickItem *item, const QVariant &result = {});
// Closes the caller's page when the page below it on its stack is already the
// component showing that value of the property (a conversation opened from its
// own peer's details, say), so the user returns to it instead of opening a
// second copy; false when the page below is another one.
bool backToPageBelow(QQuickItem *caller, const QString &component, const char *property,
    const QVariant &value);
// Replaces every page of the stack with the page, whatever the layout; false
// when the page could not be loaded (no toast). Pages waited on complete with
// nothing.
bool replaceAll(QQuickItem *stack, const PageSpec &spec);
// Pages made ahead: for each of these components one page is made while the
// event loop is idle (an asynchronous incubation) in the registered root
// stack's engine and kept out of sight. Opening such a component (pushPage,
// pushOnStack) pushes the kept page and shows the target in it through its
// reopen(properties), which must answer true; else the page is made as usual.
// A kept page that leaves its stack is deleted, as a page made by the stack
// is, and another one is made at the next idle time. Empty (the default) keeps
// none.
void setPreparedPages(const QStringList &components);
// The page kept for the component, or nullptr (tests).
QQuickItem *preparedPage(const QString &component);
// Pops the stack down to its first page.
void popToFirst(QQuickItem *stack);
int depth(QQuickItem *stack);
QQuickItem *currentPage(QQuickItem *stack);

} // namespace Navigation

// The navigation helpers for views, as the QML singleton Navigation.
class NavigationHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
public:
    using QObject::QObject;

    // pushPage without awaiting the result.
    Q_INVOKABLE void push(
        QQuickItem *caller, const QString &component, const QVariantMap &properties = {});
    Q_INVOKABLE bool pop(QQuickItem *caller, const QVariant &result = {});
    // As text, which StackView and Qt.createComponent both take.
    Q_INVOKABLE QString pageUrl(const QString &component) const;
    // Navigation::sheetAreaOf the sheet's caller (Navigation::sheetCallerOf).
    Q_INVOKABLE QQuickItem *sheetArea(QObject *sheet) const;
};
