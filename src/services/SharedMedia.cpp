/*
 * SharedItem maps kinds to names through one table and reads and writes JSON and variant maps.
 * Both readers pass through makeItem, so the same checks hold for either form. SharedMedia keeps
 * one process-wide queue of waiting items: add appends to it and signals, while take hands
 * everything over and leaves nothing waiting. LaunchArguments::parse walks the command line once,
 * sorting each argument into an app link, a shared text, link or file, or an error line. Only
 * after the whole walk does it check the batch against the item count and total-size limits.
 */
#include "services/SharedMedia.h"

#include "platform/DeepLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Pairs a kind with the name used for it in JSON and variant maps.
struct KindName
{
    SharedItem::Kind kind;
    const char *name;
};

// Each kind appears once, so kindName and kindFromName are inverses over this table.
constexpr KindName kindNames[] = {
    {SharedItem::Kind::text, "text"},
    {SharedItem::Kind::url, "url"},
    {SharedItem::Kind::image, "image"},
    {SharedItem::Kind::video, "video"},
    {SharedItem::Kind::file, "file"},
};

bool isWebLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The value of "--name VALUE" or "--name=VALUE" at position i; advances i.
std::optional<QString> optionValue(const QStringList &args, qsizetype &i, const QString &name)
{
    // Precondition: isOption(args[i], name) holds.
    const QString &arg = args[i];
    if (arg == name) {
        // A bare option as the last argument has no value.
        if (i + 1 >= args.size())
            return std::nullopt;
        // Advancing i makes the caller's loop skip the consumed value.
        return args[++i];
    }
    // "--share-text=hi" gives mid(13), which is "hi". "--share-text=" gives an empty string, not
    // nothing.
    return arg.mid(name.size() + 1);
}

bool isOption(const QString &arg, const QString &name)
{
    // The '=' test keeps "--share-textx" from matching, so it reaches the unknown-option branch.
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

} // namespace

QString SharedItem::kindName(Kind kind)
{
    for (const KindName &k : kindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    // Reached only for a value outside the table.
    return QStringLiteral("file");
}

// The match is exact and case-sensitive; "Text" is unknown.
std::optional<SharedItem::Kind> SharedItem::kindFromName(const QString &name)
{
    for (const KindName &k : kindNames) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

SharedItem::Kind SharedItem::kindOfFile(const QString &path)
{
    static const QStringList images {QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
        QStringLiteral("heic")};
    static const QStringList videos {QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm")};
    // Only the file name is searched, so dots in folder names don't count. For example, "a.tar.GZ"
    // gives "gz", and a name with no dot gives an empty extension and Kind::file.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (images.contains(ext))
        return Kind::image;
    if (videos.contains(ext))
        return Kind::video;
    return Kind::file;
}

Json SharedItem::toJson() const
{
    Json j = Json::object();
    j["kind"] = kindName(kind).toStdString();
    j["content"] = content.toStdString();
    return j;
}

QVariantMap SharedItem::toVariant() const
{
    return {{QStringLiteral("kind"), kindName(kind)}, {QStringLiteral("content"), content}};
}

namespace {

std::optional<SharedItem> makeItem(const QString &kindName, const QString &content)
{
    const auto kind = SharedItem::kindFromName(kindName);
    // An empty content is refused for every kind, texts included.
    if (!kind || content.isEmpty())
        return std::nullopt;
    SharedItem item {*kind, content};
    // A path is taken only as an absolute one: the receiver has no working
    // directory of the sender's to resolve it against.
    if (!item.isText() && !QDir::isAbsolutePath(content))
        return std::nullopt;
    return item;
}

} // namespace

std::optional<SharedItem> SharedItem::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // A missing key or a value that is not a string refuses the item without throwing.
    const auto kind = json.find("kind");
    const auto content = json.find("content");
    if (kind == json.end() || content == json.end() || !kind->is_string() || !content->is_string())
        return std::nullopt;
    return makeItem(QString::fromStdString(kind->get<std::string>()),
        QString::fromStdString(content->get<std::string>()));
}

std::optional<SharedItem> SharedItem::fromVariant(const QVariant &value)
{
    // A value that is no map gives an empty map, whose invalid entries fail the type test below.
    const QVariantMap map = value.toMap();
    const QVariant kind = map.value(QStringLiteral("kind"));
    const QVariant content = map.value(QStringLiteral("content"));
    // Only values stored as QString pass; a QByteArray or number is refused even though it
    // converts.
    if (kind.metaType() != QMetaType::fromType<QString>()
        || content.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return makeItem(kind.toString(), content.toString());
}

SharedMedia &SharedMedia::instance()
{
    static SharedMedia media;
    return media;
}

void SharedMedia::add(const QList<SharedItem> &items)
{
    // An empty list raises no itemsArrived.
    if (items.isEmpty())
        return;
    if (!_pending)
        _pending = QList<SharedItem>();
    *_pending += items;
    emit itemsArrived();
}

QList<SharedItem> SharedMedia::take()
{
    // With nothing waiting, an empty list is returned.
    QList<SharedItem> items = _pending.value_or(QList<SharedItem>());
    // Reset so that pending() is nothing and hasPending() false until the next add.
    _pending.reset();
    return items;
}

QVariantList SharedMedia::toVariantList(const QList<SharedItem> &items)
{
    QVariantList out;
    for (const SharedItem &item : items)
        out << item.toVariant();
    return out;
}

QList<SharedItem> SharedMedia::fromVariantList(const QVariantList &values)
{
    QList<SharedItem> items;
    // Unreadable entries are dropped silently; the order of the rest is kept.
    for (const QVariant &v : values) {
        if (auto item = SharedItem::fromVariant(v))
            items << *item;
    }
    return items;
}

LaunchArguments LaunchArguments::parse(const QStringList &args, const QString &workingDir)
{
    LaunchArguments out;
    // Text items add their UTF-8 length; file items add the length of their path, not of the file.
    qint64 totalBytes = 0;
    auto addText = [&](SharedItem::Kind kind, const QString &text, const QString &option) {
        // Whitespace-only text is refused, but accepted text is stored untrimmed.
        if (text.trimmed().isEmpty()) {
            out.errors << QStringLiteral("%1 needs a text that is not empty").arg(option);
            return;
        }
        const qsizetype bytes = text.toUtf8().size();
        if (bytes > maxTextBytes) {
            out.errors << QStringLiteral("%1: the text is longer than %2 bytes")
                              .arg(option)
                              .arg(maxTextBytes);
            return;
        }
        totalBytes += bytes;
        out.sharedItems << SharedItem {kind, text};
    };
    auto addFile = [&](const QString &given) {
        if (given.isEmpty()) {
            out.errors << QStringLiteral("an empty file name cannot be shared");
            return;
        }
        QString path = given;
        if (given.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(given);
            if (!url.isValid() || !url.isLocalFile()
                || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
                out.errors << QStringLiteral("%1: not a local file address").arg(given);
                return;
            }
            path = url.toLocalFile();
        }
        // For example, workingDir "/home/u" and "../v/a.png" give "/home/v/a.png".
        const QString absolute = QDir::cleanPath(QDir(workingDir).absoluteFilePath(path));
        const QFileInfo info(absolute);
        if (!info.exists()) {
            out.errors << QStringLiteral("%1: no such file").arg(absolute);
            return;
        }
        if (!info.isFile()) {
            out.errors << QStringLiteral("%1: not a regular file").arg(absolute);
            return;
        }
        QFile file(absolute);
        // The file is opened only to prove it readable; it closes when file leaves scope.
        if (!file.open(QIODevice::ReadOnly)) {
            out.errors
                << QStringLiteral("%1: cannot be read (%2)").arg(absolute, file.errorString());
            return;
        }
        totalBytes += absolute.toUtf8().size();
        out.sharedItems << SharedItem {SharedItem::kindOfFile(absolute), absolute};
    };

    bool onlyFiles = false;
    // Index 0 is the program name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        // After "--", even "-x" or "--help" is taken as a file.
        if (onlyFiles) {
            addFile(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyFiles = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Help does not stop the walk, so later arguments are still checked.
            out.help = true;
        } else if (isOption(arg, QStringLiteral("--share-text"))) {
            if (auto value = optionValue(args, i, QStringLiteral("--share-text")))
                addText(SharedItem::Kind::text, *value, QStringLiteral("--share-text"));
            else
                out.errors << QStringLiteral("--share-text needs a text");
        } else if (isOption(arg, QStringLiteral("--share-link"))) {
            // The link is trimmed both for the check and for the stored item.
            const auto value = optionValue(args, i, QStringLiteral("--share-link"));
            if (!value)
                out.errors << QStringLiteral("--share-link needs a web address");
            else if (!isWebLink(value->trimmed()))
                out.errors << QStringLiteral("--share-link: %1 is not an http or https address")
                                  .arg(*value);
            else
                addText(SharedItem::Kind::url, value->trimmed(), QStringLiteral("--share-link"));
        } else if (isOption(arg, QStringLiteral("--share-file"))) {
            if (auto value = optionValue(args, i, QStringLiteral("--share-file")))
                addFile(*value);
            else
                out.errors << QStringLiteral("--share-file needs a file");
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            out.errors << QStringLiteral("unknown option %1").arg(arg);
        } else if (DeepLinks::hasAppScheme(arg)) {
            out.links << arg.trimmed();
        } else if (isWebLink(arg.trimmed())) {
            // The argument itself labels any error, since it came without an option.
            addText(SharedItem::Kind::url, arg.trimmed(), arg.trimmed());
        } else {
            addFile(arg);
        }
    }
    // Limits are checked once after the walk, and at most one of the two errors is reported.
    if (out.sharedItems.size() > maxItems)
        out.errors << QStringLiteral("at most %1 items can be shared at once").arg(maxItems);
    else if (totalBytes > maxTotalBytes)
        out.errors << QStringLiteral("at most %1 bytes can be shared at once").arg(maxTotalBytes);
    return out;
}

QString LaunchArguments::usage()
{
    return QStringLiteral(
        "Usage: quillmere [options] [file or link ...]\n"
        "\n"
        "Starts Quillmere, or hands what is given to the one already running.\n"
        "\n"
        "  --share-text TEXT   share a text\n"
        "  --share-link URL    share an http or https address\n"
        "  --share-file PATH   share a file (also: a plain path or file: address)\n"
        "  --                  every later argument is a file to share\n"
        "  -h, --help          show this help\n"
        "\n"
        "A quillmere:// link opens its screen; an http or https address is shared\n"
        "as a link. Shared items open the share screen once the home screen shows.\n");
}
