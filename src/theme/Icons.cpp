#include "theme/Icons.h"

#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlEngine>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcIcons, "quillmere.icons", QtWarningMsg)

QString iconSetFile(const QString &name)
{
    return QStringLiteral(":/Quillmere/theme/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool Icons::contains(const QString &name)
{
    // A name containing '/' is refused, so lookups stay among files directly inside the icon
    // folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(iconSetFile(name));
}

QString Icons::pathOf(const QString &name)
{
    if (!contains(name)) {
        if (!name.isEmpty())
            qCWarning(lcIcons).noquote() << "no icon named" << name;
        return {};
    }
    return iconSetFile(name);
}

QString Icons::urlOf(const QString &name)
{
    const QString path = pathOf(name);
    // Prefixing ":/Quillmere/..." with "qrc" gives "qrc:/Quillmere/...".
    return path.isEmpty() ? QString() : QStringLiteral("qrc") + path;
}

QString Icons::tinted(const QString &name, const QColor &color) const
{
    if (urlOf(name).isEmpty())
        return {};
    // The provider is installed on the first call in each engine. With no engine, the address is
    // still returned.
    if (QQmlEngine *engine = qmlEngine(this);
        engine && !engine->imageProvider(QLatin1String(TintedIcons::providerId)))
        engine->addImageProvider(QLatin1String(TintedIcons::providerId), new TintedIcons);
    // The colour at its full 16 bits a channel, as the item's colour property holds it.
    const quint64 rgba64 = color.isValid() ? quint64(color.rgba64()) : 0;
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(TintedIcons::providerId))
        .arg(rgba64, 16, 16, QLatin1Char('0'))
        .arg(name);
}

TintedIcons::TintedIcons()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage TintedIcons::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype cut = id.indexOf(QLatin1Char('/'));
    bool isHex = false;
    // Anything other than exactly 16 characters before the first '/', or digits that fail to
    // parse, leaves isHex false. The request then logs a warning and returns an empty image.
    const QRgba64 rgba64 = QRgba64::fromRgba64(cut == 16 ? id.left(cut).toULongLong(&isHex, 16) : 0);
    const QString path = isHex ? Icons::pathOf(id.mid(cut + 1)) : QString();
    if (path.isEmpty()) {
        qCWarning(lcIcons).noquote() << "no tinted icon" << id;
        return {};
    }
    QImageReader reader(path);
    const QSize drawn = reader.size();
    // Reports the icon's natural size, not the scaled one.
    if (size)
        *size = drawn;
    // The requested box, the icon fitted into it (a missing side follows the other).
    if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        QSize box = requestedSize;
        // A missing side follows the other. For example, a request of 0x48 for a 24x32 icon gives
        // width 24*48/32 = 36; max(1, …) keeps a zero-sized icon from dividing by zero.
        if (box.width() <= 0)
            box.setWidth(drawn.width() * box.height() / std::max(1, drawn.height()));
        if (box.height() <= 0)
            box.setHeight(drawn.height() * box.width() / std::max(1, drawn.width()));
        reader.setScaledSize(drawn.scaled(box, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcIcons).noquote() << "cannot read icon" << path << reader.errorString();
        return {};
    }
    const QColor tint = QColor::fromRgba64(rgba64);
    // SourceIn keeps each pixel's alpha and replaces its colour. A fully transparent tint skips
    // this step and returns the icon as drawn.
    if (tint.alpha() > 0) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return image;
}
