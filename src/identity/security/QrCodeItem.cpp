/*
 * Paints a QR code for the text property. setText encodes once to publish valid and version, while
 * paint renders again through image() at the item's current size, so a resize and a text change
 * both only need update().
 */
#include "QrCodeItem.h"

#include "QrCodec.h"

#include <QPainter>
#include <QQuickWindow>

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Keeps module edges hard instead of blending them.
    setAntialiasing(false);
    setFillColor(Qt::white);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void QrCodeItem::setText(const QString &text)
{
    if (_text == text)
        return;
    _text = text;
    const QrCodec::Matrix m = QrCodec::encode(text);
    _valid = m.isValid();
    _version = m.version;
    emit textChanged();
    update();
}

void QrCodeItem::setMargin(int margin)
{
    // A negative margin is ignored and the old value is kept.
    if (_margin == margin || margin < 0)
        return;
    _margin = margin;
    emit marginChanged();
    update();
}

QImage QrCodeItem::image() const
{
    // Renders in device pixels: on a 2x screen, a 200-point item with margin 10 becomes a
    // 400-pixel image with a 20-pixel margin.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = int(std::min(width(), height()) * dpr);
    return QrCodec::render(_text, side, int(_margin * dpr));
}

void QrCodeItem::paint(QPainter *painter)
{
    const QImage img = image();
    if (img.isNull())
        return;
    const qreal side = std::min(width(), height());
    // Drawn 1:1 onto the device pixels: no scaling that would blur the edges.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, side, side), img);
}
