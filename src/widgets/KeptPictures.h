#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

// Pictures kept on this machine (the core's copies of avatars and link-preview pictures), served
// to views as image://kept/<shape>/<path in base64url>, the shape "plain" or "circle" (cut to
// the round of the shown square, transparent outside). Each is decoded off the interface thread,
// at the size it is shown and once: a small cache keyed by file, shape and size keeps the
// results. A picture with more pixels than can be decoded sensibly is refused from its header.
class KeptPictures : public QQuickAsyncImageProvider
{
public:
    static constexpr const char *providerId = "kept";
    // Pictures above this many pixels are never decoded.
    static constexpr qint64 maxPixels = qint64(16384) * 16384;

    enum class Outcome { decoded, unreadable, tooLarge };
    struct Decoded
    {
        QImage image;
        Outcome outcome = Outcome::unreadable;
    };

    enum class Shape { plain, circle };

    // The view's source for the file at path; "" for an empty path.
    static QString source(const QString &path, Shape shape = Shape::plain);
    // The path a source names; "" when it names none.
    static QString pathOf(const QString &source);
    // Adds the provider to engine once.
    static void install(QQmlEngine *engine);

    // The file at path decoded no larger than needed to cover shown (whole when shown is empty),
    // from the cache when it was decoded at that size before. A circle is cut from the middle
    // of the decoded picture, as a square of shown's smaller side (the picture's without one).
    static Decoded decode(const QString &path, QSize shown, Shape shape = Shape::plain);
    // Whether the file holds a picture too large to decode: more than maxPixels, or more than
    // the image reader's memory limit for a format that cannot be decoded scaled. Reads the
    // header only.
    static bool tooLargeToDecode(const QString &path);

    // Decodes run so far (tests, benchmarks); the cache can be emptied between runs.
    static int decodeCount();
    static void clearCache();

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// The same for views, as the QML singleton KeptPictures; asking it for a source installs the
// provider in the engine that asks.
class KeptPicturesQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KeptPictures)
    QML_SINGLETON
public:
    using QObject::QObject;
    // The source of a kept file given as a path or a file: URL; "" for anything else.
    Q_INVOKABLE QString source(const QString &fileOrPath) const;
    // The same, cut to a circle.
    Q_INVOKABLE QString circle(const QString &fileOrPath) const;
};
