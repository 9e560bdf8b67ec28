#pragma once

#include "common/Json.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One piece of content shared into the application: a text, a web link, or a
// local file (an image, a video or any other file) named by its absolute path.
struct SharedItem
{
    enum class Kind { text, url, image, video, file };

    Kind kind = Kind::text;
    QString content; // the text or link; the absolute path of a file

    bool isText() const { return kind == Kind::text || kind == Kind::url; }

    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString &name);
    // The kind of a file by its name's extension (lower-cased): image, video or file.
    static Kind kindOfFile(const QString &path);

    // {"kind": ..., "content": ...}
    Json toJson() const;
    QVariantMap toVariant() const;
    // Nothing for an unknown kind, an empty content, or a file kind whose
    // content is not an absolute path.
    static std::optional<SharedItem> fromJson(const Json &json);
    static std::optional<SharedItem> fromVariant(const QVariant &value);

    bool operator==(const SharedItem &) const = default;
};
Q_DECLARE_METATYPE(SharedItem)

// The content shared into the application that waits to be shown: what the
// launch carried and what later starts handed over. It is read and emptied by
// the one opener of the share screen. User-interface thread only.
class SharedMedia : public QObject
{
    Q_OBJECT
public:
    static SharedMedia &instance();

    // The waiting items; nothing when none wait.
    std::optional<QList<SharedItem>> pending() const { return _pending; }
    bool hasPending() const { return _pending && !_pending->isEmpty(); }
    // Appends items to the waiting ones; an empty list changes nothing.
    void add(const QList<SharedItem> &items);
    // The waiting items, leaving nothing waiting.
    QList<SharedItem> take();

    static QVariantList toVariantList(const QList<SharedItem> &items);
    // The readable items of a list the view hands over; others are dropped.
    static QList<SharedItem> fromVariantList(const QVariantList &values);

signals:
    // Items were added to the waiting ones.
    void itemsArrived();

private:
    SharedMedia() = default;
    std::optional<QList<SharedItem>> _pending;
};

// What the program's command line asks for (see usage()).
struct LaunchArguments
{
    QStringList links; // links with the application's scheme
    QList<SharedItem> sharedItems;
    QStringList errors; // one line per bad argument; nothing is shared when any
    bool help = false;

    // Largest shared text, in bytes of UTF-8.
    static constexpr int maxTextBytes = 64 * 1024;
    // Most items one start may share, and their content's total size.
    static constexpr int maxItems = 100;
    static constexpr int maxTotalBytes = 1024 * 1024;

    // Reads the arguments (the first is the program); relative file paths are
    // taken from workingDir. Files must exist, be regular files and readable.
    static LaunchArguments parse(const QStringList &arguments, const QString &workingDir);
    static QString usage();
};
