#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class QQmlEngine;

// Pictures of image messages and picked files, decoded at the size they are shown and with their
// corners rounded (transparent outside), so that every scene-graph backend draws them rounded.
// Served to views as image://thumbnail/<radius in pixels>/<path in base64url>.
class RoundedThumbnails : public QQuickImageProvider
{
public:
    static constexpr const char *providerId = "thumbnail";

    RoundedThumbnails();

    // The view's source for the file at path with corners of radius pixels of the decoded
    // picture; "" for an empty path.
    static QString source(const QString &path, int radius);
    // Adds the provider to engine once.
    static void install(QQmlEngine *engine);

    // The file at path, decoded no larger than needed to cover size, cut to size around its
    // centre (the whole picture when size is empty) and rounded by radius. A null image when the
    // file cannot be decoded; originalSize is the file's picture size then 0 × 0.
    static QImage render(const QString &path, QSize size, int radius, QSize *originalSize = nullptr);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
