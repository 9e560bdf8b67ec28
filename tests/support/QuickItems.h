#pragma once

#include <QByteArray>
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The first visible item of that object name in the visual tree below item.
inline QQuickItem *findVisible(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findVisible(child, name))
            return found;
    }
    return nullptr;
}

// Every shown item of that name at or below item.
inline QList<QQuickItem *> shownAll(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item->isVisible())
        return out;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem *child : item->childItems())
        out << shownAll(child, name);
    return out;
}

// The colour a button draws its words in (its content item's), or an invalid colour.
inline QColor drawnTextColour(const QQuickItem *button)
{
    const auto *content = button ? button->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->property("color").value<QColor>() : QColor();
}

// The window's root item, under which sit the content item and, beside it, popups and overlays.
inline QQuickItem *topItem(QQuickWindow *window)
{
    QQuickItem *top = window->contentItem();
    while (top->parentItem())
        top = top->parentItem();
    return top;
}

// The first visible item of that name anywhere in the window, popups and overlays included.
inline QQuickItem *anywhere(QQuickWindow *window, const char *name)
{
    return findVisible(topItem(window), QString::fromLatin1(name));
}

// Waits until the window has drawn that many more frames: the layouts and positions pending when
// it was called (a sheet that opened without motion and lays its rows out at the next polish,
// say) are then what the window shows, as a user would see them before clicking.
inline bool waitForFrames(QQuickWindow *window, int frames = 2)
{
    if (!window || !window->isExposed())
        return true;
    int drawn = 0;
    // The threaded render loop tells of a frame from its own thread, so the count comes as a
    // queued call: to an object of this function's, whose calls still queued at its end go
    // with it, never to the counter once it is gone.
    QObject counter;
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, &counter, [&drawn] { ++drawn; });
    // Asked again while waiting: an update asked for while a frame is being finished can be
    // dropped by the render loop, and nothing else may ask for the next one.
    const bool done = QTest::qWaitFor([&drawn, frames, window] {
        if (drawn < frames)
            window->update();
        return drawn >= frames;
    }, 5000);
    QObject::disconnect(counting);
    return done;
}

// A left click in the middle of an item, where the window shows it.
inline void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY2(waitForFrames(window), "the window drew no frame");
    QTest::mouseClick(window, Qt::LeftButton, {},
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// A window of the app's module whose stack "rootStack" starts with one page;
// page is a QML object, e.g. "ContactsPage {}" or "SendContactCardPage { contactUserId: \"z\" }".
inline QByteArray pageWindowQml(const QString &page, int width = 420, int height = 720)
{
    return QStringLiteral("import QtQuick\n"
                          "import QtQuick.Controls\n"
                          "import Quillmere\n"
                          "ApplicationWindow {\n"
                          "    visible: true; width: %1; height: %2\n"
                          "    StackView { objectName: \"rootStack\"; anchors.fill: parent;"
                          " initialItem: %3 }\n"
                          "}\n")
        .arg(width)
        .arg(height)
        .arg(page)
        .toUtf8();
}

// The pointer comes from `away` to the middle of item and leaves again, as a user's does: the tip
// named tipName below tipOwner (made at the first hover) shows tipText while the pointer rests on
// item and goes when it leaves. A failed check fails the calling test (check
// QTest::currentTestFailed() after).
inline void checkTipAtTheHover(QQuickWindow *window, QQuickItem *item, QObject *tipOwner,
    const char *tipName, const QString &tipText, QPoint away)
{
    QTest::mouseMove(window, away);
    QTest::mouseMove(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    QObject *tip = nullptr;
    QTRY_VERIFY((tip = tipOwner->findChild<QObject *>(QString::fromLatin1(tipName)))
        && tip->property("visible").toBool());
    QCOMPARE(tip->property("text").toString(), tipText);
    QTest::mouseMove(window, away);
    QTRY_VERIFY(!tip->property("visible").toBool());
}
