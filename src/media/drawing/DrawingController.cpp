/*
 * Keeps the drawing board's strokes as plain data and paints them. Input calls beginStroke,
 * extendStroke and endStroke in that order. The stroke in progress is kept apart from the finished
 * list until endStroke commits it. Each change to the list first saves a whole copy of it for
 * undo. Strokes are painted onto a transparent layer over white, and toPng renders the same paint
 * into an image at a fixed pixel ratio.
 */
#include "media/drawing/DrawingController.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

struct ToolName
{
    DrawingController::Tool tool;
    const char *name;
};

// The one table behind tool names: tool() and setTool() look names up in it, and tools() lists
// them in this order.
constexpr ToolName kTools[] = {
    {DrawingController::Tool::pen, "pen"},
    {DrawingController::Tool::brush, "brush"},
    {DrawingController::Tool::eraser, "eraser"},
    {DrawingController::Tool::rectangle, "rectangle"},
    {DrawingController::Tool::circle, "circle"},
    {DrawingController::Tool::line, "line"},
};

// Black, then the primary shades of the Material palette, then white.
const char *const kColors[] = {"#000000", "#F44336", "#2196F3", "#4CAF50", "#FF9800", "#9C27B0",
    "#795548", "#FFFFFF"};

// Larger than any screen at twice its size; beyond it no image is made.
constexpr int kMaxPixels = 16384;

QPen penOf(const DrawingController::Stroke &s)
{
    QPen pen(s.color, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

void paintStroke(QPainter &p, const DrawingController::Stroke &s)
{
    using Tool = DrawingController::Tool;
    if (s.points.isEmpty())
        return;
    p.setPen(penOf(s));
    p.setBrush(Qt::NoBrush);
    // On the transparent layer, Clear makes the eraser's pen cut holes, which show the white
    // painted under the layer.
    p.setCompositionMode(s.tool == Tool::eraser ? QPainter::CompositionMode_Clear
                                                : QPainter::CompositionMode_SourceOver);
    // Shapes use only the first and last point, which extendStroke keeps as the press and the
    // current position.
    const QPointF a = s.points.first();
    const QPointF b = s.points.last();
    switch (s.tool) {
    case Tool::rectangle:
        p.drawRect(QRectF(a, b).normalized());
        return;
    case Tool::circle:
        p.drawEllipse(QRectF(a, b).normalized());
        return;
    case Tool::line:
        p.drawLine(a, b);
        return;
    case Tool::pen:
    case Tool::eraser:
        if (s.points.size() == 1) {
            p.drawPoint(a);
            return;
        }
        p.drawPolyline(s.points.constData(), int(s.points.size()));
        return;
    case Tool::brush: {
        if (s.points.size() < 3) {
            p.drawPolyline(s.points.constData(), int(s.points.size()));
            return;
        }
        // Smoothed: quadratic curves through the middles of the segments.
        QPainterPath path(a);
        // Each interior point becomes a control point ending at the middle of the next segment:
        // for P0..P3 the path runs from P0 via P1 to (P1+P2)/2, via P2 to (P2+P3)/2, then straight
        // to P3.
        for (qsizetype i = 1; i + 1 < s.points.size(); ++i) {
            const QPointF mid = (s.points[i] + s.points[i + 1]) / 2;
            path.quadTo(s.points[i], mid);
        }
        path.lineTo(b);
        p.drawPath(path);
        return;
    }
    }
}

} // namespace

DrawingController::DrawingController(QObject *parent) : QObject(parent), _color(Qt::black) { }

QString DrawingController::tool() const
{
    for (const ToolName &t : kTools) {
        if (t.tool == _tool)
            return QString::fromLatin1(t.name);
    }
    return QStringLiteral("pen");
}

void DrawingController::setTool(const QString &name)
{
    for (const ToolName &t : kTools) {
        // Unknown names are ignored, and an unchanged tool sends no configChanged.
        if (name == QLatin1String(t.name) && t.tool != _tool) {
            _tool = t.tool;
            emit configChanged();
        }
    }
}

void DrawingController::setColor(const QColor &color)
{
    if (!color.isValid() || color == _color)
        return;
    _color = color;
    emit configChanged();
}

void DrawingController::setStrokeWidth(double width)
{
    if (!std::isfinite(width))
        return;
    // Widths outside 1 to 15 are pulled to the nearest end, so 20 becomes 15 and 0.5 becomes 1;
    // NaN and infinities were refused above.
    width = std::clamp(width, minWidth, maxWidth);
    if (width == _width)
        return;
    _width = width;
    emit configChanged();
}

QVariantList DrawingController::colors() const
{
    QVariantList out;
    for (const char *c : kColors)
        out << QColor(QLatin1String(c));
    return out;
}

QStringList DrawingController::tools() const
{
    QStringList out;
    for (const ToolName &t : kTools)
        out << QString::fromLatin1(t.name);
    return out;
}

void DrawingController::remember()
{
    // Saves the whole list before a change; any new change discards the redo history.
    _undo.append(_strokes);
    _redo.clear();
}

void DrawingController::beginStroke(QPointF point)
{
    // A stroke still in progress is replaced, not committed.
    _current = Stroke {_tool, _color, _width, {point}};
    emit strokesChanged();
}

void DrawingController::extendStroke(QPointF point)
{
    if (!_current)
        return;
    // A shape keeps two points, the press and the latest position, and the second is replaced on
    // each move; freehand strokes skip a repeated point.
    const bool shape
        = _tool == Tool::rectangle || _tool == Tool::circle || _tool == Tool::line;
    if (shape && _current->points.size() > 1)
        _current->points.last() = point;
    else if (_current->points.last() != point)
        _current->points.append(point);
    emit strokesChanged();
}

void DrawingController::endStroke()
{
    if (!_current)
        return;
    remember();
    // The snapshot is taken before appending, so undo returns to the list without this stroke.
    _strokes.append(*_current);
    _current.reset();
    emit strokesChanged();
}

void DrawingController::undo()
{
    if (_undo.isEmpty())
        return;
    // Undo and redo move whole lists between the stacks: after drawing A then B, undo leaves [A]
    // and puts [A, B] on redo, and redo brings it back.
    _redo.append(_strokes);
    _strokes = _undo.takeLast();
    emit strokesChanged();
}

void DrawingController::redo()
{
    if (_redo.isEmpty())
        return;
    _undo.append(_strokes);
    _strokes = _redo.takeLast();
    emit strokesChanged();
}

void DrawingController::clear()
{
    if (_strokes.isEmpty())
        return;
    remember();
    _strokes.clear();
    emit strokesChanged();
}

void DrawingController::paint(QPainter &painter, const QSizeF &size) const
{
    // The strokes on a layer of their own, so that the eraser uncovers the white beneath.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform transform = painter.worldTransform();
    // Sizes the layer in device pixels. In toPng with ratio 2, the world transform scales by 2 and
    // the image's own ratio is 1. A 100 × 50 area therefore gets a 200 × 100 layer, which is drawn
    // back at 1:1.
    const qreal scale = std::max(std::abs(transform.m11()), std::abs(transform.m22())) * ratio;
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    if (pixels.isEmpty())
        return;
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        for (const Stroke &s : _strokes)
            paintStroke(p, s);
        if (_current)
            paintStroke(p, *_current);
    }
    painter.drawImage(QRectF(QPointF(0, 0), size), layer);
}

QByteArray DrawingController::toPng(const QSizeF &size, double pixelRatio) const
{
    const QSize pixels(int(std::ceil(size.width() * pixelRatio)),
        int(std::ceil(size.height() * pixelRatio)));
    // A 400 × 300 area at ratio 2 becomes 800 × 600 pixels; an empty side, or one above 16384
    // pixels, yields empty bytes.
    if (pixels.isEmpty() || pixels.width() > kMaxPixels || pixels.height() > kMaxPixels)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixelRatio, pixelRatio);
        paint(p, size);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The white fill makes every pixel opaque, so dropping alpha loses nothing.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"))
        return {};
    return bytes;
}
