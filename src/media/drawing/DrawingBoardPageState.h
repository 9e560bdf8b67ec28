#pragma once

#include "media/drawing/DrawingController.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ConversationContext;

// The drawing board screen: its controller, and the send that closes the screen with the PNG
// of the canvas (rendered at twice its size) as the screen's result.
class DrawingBoardPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The painted area.
    Q_PROPERTY(QQuickItem *canvas READ canvas WRITE setCanvas NOTIFY pageChanged)
    Q_PROPERTY(DrawingController *controller READ controller CONSTANT)

public:
    explicit DrawingBoardPageState(QObject *parent = nullptr);

    DrawingController *controller() { return &_controller; }
    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page)
    {
        _page = page;
        emit pageChanged();
    }
    QQuickItem *canvas() const { return _canvas; }
    void setCanvas(QQuickItem *canvas)
    {
        _canvas = canvas;
        emit pageChanged();
    }

    // The PNG of the canvas; empty when there is none on screen or it could not be made.
    QByteArray capture() const;
    // Closes the screen with the picture; stays open when there is none.
    Q_INVOKABLE bool send();

signals:
    void pageChanged();

private:
    DrawingController _controller;
    QPointer<QQuickItem> _page;
    QPointer<QQuickItem> _canvas;
};

// Drawing from a conversation: opens the board on the conversation's stack, waits for the
// picture, writes it to <cache>/drawing_<ms>.png and sends it as an image; the file is removed
// once the core has answered (it keeps its own copy). As the QML singleton DrawingBoard.
class DrawingBoard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    enum class Outcome { cancelled, sent, refused, failed, unavailable };
    Q_ENUM(Outcome)

    static QCoro::Task<Outcome> sendDrawing(QPointer<QQuickItem> caller, QString convType,
        QString chatId, QPointer<ConversationContext> conversation = {});
    // The same for views: the conversation of the screen's state; returns at once.
    Q_INVOKABLE static void open(QQuickItem *caller, ConversationContext *conversation);
    // Where the picture was written last (tests).
    static QString lastFile();
};
