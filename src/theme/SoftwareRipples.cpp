#include "theme/SoftwareRipples.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>

namespace {

// The ripple's own properties say nothing when they change: the highlight is brought up to date
// before each frame instead.
const char *highlightQml = "import QtQuick\nRectangle { visible: false }\n";

constexpr const char *replacedFlag = "_quillmereSoftwareHighlight";

} // namespace

void SoftwareRipples::installIfSoftware()
{
    static bool installed = false;
    // The backend asked for in code (setGraphicsApi, setSceneGraphBackend) or by
    // QT_QUICK_BACKEND.
    const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software")
        || qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software")
        || QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
    if (installed || !QCoreApplication::instance() || !software)
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new SoftwareRipples(QCoreApplication::instance()));
}

bool SoftwareRipples::eventFilter(QObject *watched, QEvent *event)
{
    // Every window, as it shows.
    if (event->type() == QEvent::Show && watched->isWindowType())
        if (auto *window = qobject_cast<QQuickWindow *>(watched))
            follow(window);
    return QObject::eventFilter(watched, event);
}

void SoftwareRipples::follow(QQuickWindow *window)
{
    if (window->property(replacedFlag).toBool())
        return;
    window->setProperty(replacedFlag, true);
    // Before each frame, on the thread of the items (the software renderer's loop runs there).
    connect(window, &QQuickWindow::beforeSynchronizing, this, [this, window] {
        // Only the windows the software renderer draws.
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
            return;
        replaceIn(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                      : window->contentItem());
    }, Qt::DirectConnection);
}

void SoftwareRipples::replaceIn(QQuickItem *item)
{
    // A ripple that the style declares with properties of its own (the tool button's) is a
    // type derived from the ripple: its own class, which inherits the ripple's.
    const QMetaObject *type = item->metaObject();
    if (!_rippleType) {
        for (const QMetaObject *t = type; t; t = t->superClass()) {
            if (qstrcmp(t->className(), "QQuickMaterialRipple") == 0) {
                _rippleType = t;
                break;
            }
        }
    }
    if (_rippleType && type->inherits(_rippleType)) {
        replace(item);
        return;
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        replaceIn(child);
}

void SoftwareRipples::replace(QQuickItem *ripple)
{
    auto *highlight = qobject_cast<QQuickItem *>(ripple->property(replacedFlag).value<QObject *>());
    if (!highlight) {
        QQmlEngine *engine = qmlEngine(ripple);
        if (!engine || !ripple->parentItem() || ripple->property(replacedFlag).isValid())
            return;
        QQmlComponent component(engine);
        component.setData(highlightQml, QUrl(QStringLiteral("qrc:/Quillmere/theme/SoftwareRipple.qml")));
        QObject *made = component.create(qmlContext(ripple));
        highlight = qobject_cast<QQuickItem *>(made);
        if (!highlight) {
            delete made;
            ripple->setProperty(replacedFlag, QVariant::fromValue<QObject *>(nullptr));
            return;
        }
        highlight->setParent(ripple);
        ripple->setProperty(replacedFlag, QVariant::fromValue<QObject *>(highlight));
    }
    // Again each time: the style may bind the ripple's visibility.
    ripple->setVisible(false);
    if (highlight->parentItem() != ripple->parentItem()) {
        highlight->setParentItem(ripple->parentItem());
        highlight->stackAfter(ripple);
    }
    highlight->setZ(ripple->z());
    QQuickItem *control = ripple->parentItem();
    if (!ripple->clip() && control) {
        // An unclipped ripple (a tool button's) presses as a circle over its control.
        const qreal diameter = std::min(control->width(), control->height());
        const QPointF centre = ripple->position() + QPointF(ripple->width() / 2, ripple->height() / 2);
        highlight->setPosition(centre - QPointF(diameter / 2, diameter / 2));
        highlight->setSize(QSizeF(diameter, diameter));
        highlight->setProperty("radius", diameter / 2);
    } else {
        highlight->setPosition(ripple->position());
        highlight->setSize(ripple->size());
        highlight->setProperty("radius", ripple->property("clipRadius"));
    }
    highlight->setProperty("color", ripple->property("color"));
    highlight->setVisible(ripple->parentItem() && ripple->parentItem()->isVisible()
        && (ripple->property("active").toBool() || ripple->property("pressed").toBool()));
}
