#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <QtQml/qqmlregistration.h>

class QPainter;

// The drawing board's model: the strokes with their undo and redo history, and the current
// tool, colour and width. Strokes keep the colour and width they were drawn with.
class DrawingController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tool READ tool WRITE setTool NOTIFY configChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY configChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY configChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY strokesChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY strokesChanged)
    Q_PROPERTY(int strokeCount READ strokeCount NOTIFY strokesChanged)
    // The eight colours, in their order, and the six tools.
    Q_PROPERTY(QVariantList colors READ colors CONSTANT)
    Q_PROPERTY(QStringList tools READ tools CONSTANT)

public:
    enum class Tool { pen, brush, eraser, rectangle, circle, line };
    struct Stroke
    {
        Tool tool = Tool::pen;
        QColor color;
        double width = 3;
        QList<QPointF> points;
    };

    static constexpr double minWidth = 1;
    static constexpr double maxWidth = 15;

    explicit DrawingController(QObject *parent = nullptr);

    QString tool() const;
    void setTool(const QString &name);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    double strokeWidth() const { return _width; }
    void setStrokeWidth(double width);
    bool canUndo() const { return !_undo.isEmpty(); }
    bool canRedo() const { return !_redo.isEmpty(); }
    int strokeCount() const { return int(_strokes.size()); }
    const QList<Stroke> &strokes() const { return _strokes; }
    QVariantList colors() const;
    QStringList tools() const;

    // A stroke with the current configuration: pressed, moved, released.
    Q_INVOKABLE void beginStroke(QPointF point);
    Q_INVOKABLE void extendStroke(QPointF point);
    Q_INVOKABLE void endStroke();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // Removes every stroke at once; undo brings them back.
    Q_INVOKABLE void clear();

    // White under the strokes, over the area of the given size (logical units).
    void paint(QPainter &painter, const QSizeF &size) const;
    // The picture of an area of that size at the pixel ratio, as PNG; empty on failure (an empty
    // area, or an image too large to make).
    QByteArray toPng(const QSizeF &size, double pixelRatio = 2.0) const;

signals:
    void configChanged();
    void strokesChanged();

private:
    void remember();

    QList<Stroke> _strokes;
    std::optional<Stroke> _current;
    QList<QList<Stroke>> _undo;
    QList<QList<Stroke>> _redo;
    Tool _tool = Tool::pen;
    QColor _color;
    double _width = 3;
};
