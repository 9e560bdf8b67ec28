/*
 * Turns pointer input into strokes on a DrawingController and paints that controller's picture. A
 * press begins a stroke and a move extends it; a release or touch end extends it and then closes
 * it. Every point is first clamped into the item. Each strokesChanged from the controller
 * schedules a repaint, so input and painting meet only through the controller.
 */
#include "media/drawing/DrawingCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>

DrawingCanvas::DrawingCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    setAntialiasing(true);
}

void DrawingCanvas::setController(DrawingController *controller)
{
    if (_controller == controller)
        return;
    // Drops every connection from the old controller to this item, so the old controller's
    // strokesChanged no longer repaints this canvas.
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller)
        connect(_controller, &DrawingController::strokesChanged, this, [this] { update(); });
    update();
    emit controllerChanged();
}

void DrawingCanvas::paint(QPainter *painter)
{
    if (_controller)
        _controller->paint(*painter, size());
    else
        painter->fillRect(boundingRect(), Qt::white);
}

QPointF DrawingCanvas::clamped(QPointF p) const
{
    // Keeps a stroke inside the canvas: on a 300 × 200 item, (-5, 240) becomes (0, 200).
    return {std::clamp(p.x(), 0.0, width()), std::clamp(p.y(), 0.0, height())};
}

void DrawingCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!_controller) {
        // Ignored without a controller, so the press can go to items beneath.
        event->ignore();
        return;
    }
    _controller->beginStroke(clamped(event->position()));
    event->accept();
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (_controller)
        _controller->extendStroke(clamped(event->position()));
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_controller)
        return;
    _controller->extendStroke(clamped(event->position()));
    _controller->endStroke();
}

void DrawingCanvas::touchEvent(QTouchEvent *event)
{
    if (!_controller || event->points().isEmpty()) {
        event->ignore();
        return;
    }
    // Only the first touch point draws; other fingers are not followed.
    const QPointF p = clamped(event->points().first().position());
    switch (event->type()) {
    case QEvent::TouchBegin:
        _controller->beginStroke(p);
        break;
    case QEvent::TouchUpdate:
        _controller->extendStroke(p);
        break;
    case QEvent::TouchEnd:
        _controller->extendStroke(p);
        _controller->endStroke();
        break;
    // A cancelled touch still keeps the stroke drawn so far, without adding the cancel's position.
    case QEvent::TouchCancel:
        _controller->endStroke();
        break;
    default:
        break;
    }
    event->accept();
}
