#pragma once

#include "media/drawing/DrawingController.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The drawing board's canvas: draws the controller's strokes on white and turns the pointer's
// presses, moves and releases into strokes.
class DrawingCanvas : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DrawingController *controller READ controller WRITE setController NOTIFY
            controllerChanged)

public:
    explicit DrawingCanvas(QQuickItem *parent = nullptr);

    DrawingController *controller() const { return _controller; }
    void setController(DrawingController *controller);

    void paint(QPainter *painter) override;

signals:
    void controllerChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void touchEvent(QTouchEvent *event) override;

private:
    QPointF clamped(QPointF p) const;
    QPointer<DrawingController> _controller;
};
