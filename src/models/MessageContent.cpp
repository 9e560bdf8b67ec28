/*
 * Reads and writes each part of a message's content (image, video, voice, file, location, link
 * preview, contact, poll) and the MessageContent that bundles them, and formats byte counts for
 * display. Every part's fromJson first requires an object, then reads its keys one at a time
 * through JsonRead. MessageContent::fromJson hands each key to a part reader, through partOr for
 * parts that always exist and optionalPart for those held in std::optional. The writers do not
 * mirror the readers key for key: several omit empty fields and the poll writes only the keys that
 * define a poll, so reading back what was written can give less than was first read.
 */
#include "models/MessageContent.h"
#include "common/Clock.h"

#include "models/JsonRead.h"

#include <QDateTime>

#include <limits>

using namespace JsonRead;

ImageContent ImageContent::fromJson(const Json &json)
{
    requireObject(json, "image");
    ImageContent c;
    c.fileUrl = JsonRead::text(json, "file_url");
    // Width and height use int32 because the fields are int, while file_size uses integer for the
    // qint64 field.
    c.width = int32(json, "width");
    c.height = int32(json, "height");
    c.fileExt = JsonRead::text(json, "file_ext");
    c.fileSize = integer(json, "file_size");
    return c;
}

Json ImageContent::toJson() const
{
    Json j = Json::object();
    j["file_url"] = fileUrl.toStdString();
    j["width"] = width;
    j["height"] = height;
    j["file_ext"] = fileExt.toStdString();
    j["file_size"] = fileSize;
    return j;
}

VideoContent VideoContent::fromJson(const Json &json)
{
    requireObject(json, "video");
    VideoContent c;
    c.fileUrl = JsonRead::text(json, "file_url");
    // Video duration is a qint64 in milliseconds here, while voice duration below is an int of
    // whole seconds, so the two use different readers.
    c.duration = integer(json, "duration");
    c.width = int32(json, "width");
    c.height = int32(json, "height");
    c.thumbnail = JsonRead::text(json, "thumbnail");
    c.fileExt = JsonRead::text(json, "file_ext");
    c.fileSize = integer(json, "file_size");
    c.orientation = int32(json, "orientation");
    return c;
}

Json VideoContent::toJson() const
{
    Json j = Json::object();
    j["file_url"] = fileUrl.toStdString();
    j["duration"] = duration;
    j["width"] = width;
    j["height"] = height;
    j["thumbnail"] = thumbnail.toStdString();
    j["file_ext"] = fileExt.toStdString();
    j["file_size"] = fileSize;
    j["orientation"] = orientation;
    return j;
}

// The one part whose empty() differs from its default: a voice part carries effect "original" when
// the message is of another kind.
VoiceContent VoiceContent::empty()
{
    VoiceContent c;
    c.effect = QStringLiteral("original");
    return c;
}

VoiceContent VoiceContent::fromJson(const Json &json)
{
    requireObject(json, "voice");
    VoiceContent c;
    c.fileUrl = JsonRead::text(json, "file_url");
    c.fileExt = JsonRead::text(json, "file_ext");
    c.duration = int32(json, "duration");
    c.fileSize = integer(json, "file_size");
    // No "original" default here: a voice object without "effect" does not get the value empty()
    // gives.
    c.effect = JsonRead::text(json, "effect");
    return c;
}

Json VoiceContent::toJson() const
{
    Json j = Json::object();
    j["file_url"] = fileUrl.toStdString();
    j["file_ext"] = fileExt.toStdString();
    j["duration"] = duration;
    j["file_size"] = fileSize;
    j["effect"] = effect.toStdString();
    return j;
}

FileContent FileContent::empty()
{
    FileContent c;
    // Likewise for files, whose fromJson below gives no MIME type default when "mime_type" is
    // absent.
    c.mimeType = QStringLiteral("application/octet-stream");
    return c;
}

FileContent FileContent::fromJson(const Json &json)
{
    requireObject(json, "file");
    FileContent c;
    c.fileUrl = JsonRead::text(json, "file_url");
    c.fileName = JsonRead::text(json, "file_name");
    c.fileSize = integer(json, "file_size");
    c.mimeType = JsonRead::text(json, "mime_type");
    c.fileExt = JsonRead::text(json, "file_ext");
    return c;
}

Json FileContent::toJson() const
{
    Json j = Json::object();
    j["file_url"] = fileUrl.toStdString();
    j["file_name"] = fileName.toStdString();
    j["file_ext"] = fileExt.toStdString();
    j["file_size"] = fileSize;
    j["mime_type"] = mimeType.toStdString();
    return j;
}

QString FileContent::sizeText() const
{
    return formatFileSize(fileSize);
}

LocationContent LocationContent::fromJson(const Json &json)
{
    requireObject(json, "location");
    LocationContent c;
    // number accepts any JSON number, so integer coordinates such as 10 read as 10.0.
    c.latitude = number(json, "latitude");
    c.longitude = number(json, "longitude");
    c.address = JsonRead::text(json, "address");
    c.name = JsonRead::text(json, "name");
    return c;
}

Json LocationContent::toJson() const
{
    Json j = Json::object();
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["address"] = address.toStdString();
    j["name"] = name.toStdString();
    return j;
}

LinkPreview LinkPreview::fromJson(const Json &json)
{
    requireObject(json, "link preview");
    LinkPreview p;
    p.url = JsonRead::text(json, "url");
    p.title = JsonRead::text(json, "title");
    p.description = JsonRead::text(json, "description");
    p.imageUrl = JsonRead::text(json, "image_url");
    p.siteName = JsonRead::text(json, "site_name");
    return p;
}

Json LinkPreview::toJson() const
{
    Json j = Json::object();
    j["url"] = url.toStdString();
    if (!title.isEmpty())
        j["title"] = title.toStdString();
    if (!description.isEmpty())
        j["description"] = description.toStdString();
    if (!imageUrl.isEmpty())
        j["image_url"] = imageUrl.toStdString();
    if (!siteName.isEmpty())
        j["site_name"] = siteName.toStdString();
    return j;
}

QVariantMap LinkPreview::toVariantMap() const
{
    // Keys are the camelCase field names, not the snake_case JSON keys, and all five are present
    // even when empty.
    return {{QStringLiteral("url"), url}, {QStringLiteral("title"), title},
        {QStringLiteral("description"), description}, {QStringLiteral("imageUrl"), imageUrl},
        {QStringLiteral("siteName"), siteName}};
}

ContactContent ContactContent::fromJson(const Json &json)
{
    requireObject(json, "contact");
    ContactContent c;
    c.userId = JsonRead::text(json, "user_id");
    c.nickname = JsonRead::text(json, "nickname");
    c.avatarUrl = JsonRead::text(json, "avatar_url");
    return c;
}

Json ContactContent::toJson() const
{
    Json j = Json::object();
    j["user_id"] = userId.toStdString();
    j["nickname"] = nickname.toStdString();
    if (!avatarUrl.isEmpty())
        j["avatar_url"] = avatarUrl.toStdString();
    return j;
}

namespace {

// An optional sign and ASCII digits that fit in an int.
std::optional<int> parseDecimalIndex(const std::string &s)
{
    // Worked cases: "7" and "+7" give 7, "007" gives 7, "-" and "" give nullopt, and "1a" stops at
    // the 'a'.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    qint64 n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        n = n * 10 + (s[i] - '0');
        // The bound is one past INT_MAX so "-2147483648" can reach 2147483648 and still be negated
        // into range; it also stops n from growing without end on a long digit string, e.g.
        // "2147483649" fails here at its last digit.
        if (n > static_cast<qint64>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        n = -n;
    // Catches the one value the loop lets through for a positive sign: "+2147483648" reaches
    // INT_MAX + 1 and is rejected only here.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

} // namespace

PollContent PollContent::fromJson(const Json &json)
{
    requireObject(json, "poll");
    PollContent p;
    // JSON object keys are always text, so answer indexes arrive as strings like "0" and are
    // turned back into ints.
    if (const Json *counts = object(json, "vote_counts")) {
        for (const auto &[key, value] : counts->items()) {
            const auto index = parseDecimalIndex(key);
            if (!index)
                throw RecordError("\"vote_counts\" has a key that is not a decimal integer");
            // Keys that differ only in form, such as "1" and "01", land on the same index, and the
            // one seen later replaces the earlier count.
            p.voteCounts[*index] = integerOf(value, "vote_counts");
        }
    }
    p.title = JsonRead::text(json, "title");
    p.description = JsonRead::text(json, "description");
    p.options = textList(json, "options");
    // The "public" default matches the member's initial value, so an absent mode and a
    // default-constructed poll agree.
    p.mode = JsonRead::text(json, "mode", QStringLiteral("public"));
    p.multiSelect = int32(json, "multi_select");
    p.closeTime = integer(json, "close_time");
    if (const Json *votes = array(json, "my_votes")) {
        for (const Json &v : *votes) {
            const qint64 n = integerOf(v, "my_votes");
            // integerOf yields a qint64 and myVotes holds int, so anything outside int range
            // throws instead of being cut.
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                throw RecordError("\"my_votes\" is out of range");
            p.myVotes.append(static_cast<int>(n));
        }
    }
    p.totalVotes = integer(json, "total_votes");
    p.status = JsonRead::text(json, "status");
    p.creatorId = JsonRead::text(json, "creator_id");
    return p;
}

// Reading this output back gives no vote counts, votes, total, status or creator, so a closed poll
// would read as not closed.
Json PollContent::toJson() const
{
    Json j = Json::object();
    j["title"] = title.toStdString();
    Json opts = Json::array();
    for (const QString &o : options)
        opts.push_back(o.toStdString());
    j["options"] = std::move(opts);
    j["mode"] = mode.toStdString();
    j["multi_select"] = multiSelect;
    j["close_time"] = closeTime;
    return j;
}

qint64 PollContent::votesFor(int index) const
{
    const auto it = voteCounts.find(index);
    // Uses find rather than operator[] so the method stays const and an unseen index gives 0
    // without adding an entry.
    return it == voteCounts.end() ? 0 : it->second;
}

bool PollContent::isPastDeadline(qint64 nowMs) const
{
    // A closeTime of 0 or below means no deadline. With closeTime 1000, nowMs 1001 gives true and
    // nowMs 1000 gives false, since the deadline must lie strictly before now.
    return closeTime >= 1 && closeTime < nowMs;
}

bool PollContent::isPastDeadline() const
{
    // Reads the clock on each call, so the result can change between calls; the overload with
    // nowMs gives a fixed answer.
    return isPastDeadline(Clock::nowMs());
}

namespace {

// Gives the supplied fallback when object() finds nothing for the key, so a message of another
// kind still has every always-present part filled.
template<typename Part> Part partOr(const Json &json, const char *key, Part fallback)
{
    const Json *v = JsonRead::object(json, key);
    return v ? Part::fromJson(*v) : std::move(fallback);
}

// Returns nullopt in the same case, so the has* accessors of MessageContent tell whether the key
// held a part.
template<typename Part> std::optional<Part> optionalPart(const Json &json, const char *key)
{
    const Json *v = JsonRead::object(json, key);
    if (!v)
        return std::nullopt;
    return Part::fromJson(*v);
}

} // namespace

MessageContent MessageContent::fromJson(const Json &json)
{
    requireObject(json, "content");
    MessageContent c;
    c.text = JsonRead::text(json, "text");
    // empty() rather than {} so voice and file get their kind-specific defaults when the key is
    // absent.
    c.image = partOr(json, "image", ImageContent::empty());
    c.video = partOr(json, "video", VideoContent::empty());
    c.voice = partOr(json, "voice", VoiceContent::empty());
    c.file = partOr(json, "file", FileContent::empty());
    c.location = partOr(json, "location", LocationContent::empty());
    c.linkPreview = optionalPart<LinkPreview>(json, "link_preview");
    c.systemMessagePayload = optionalPart<SystemMessagePayload>(json, "system_message_payload");
    c.burnTtl = integer(json, "burn_ttl");
    c.contact = optionalPart<ContactContent>(json, "contact");
    c.poll = optionalPart<PollContent>(json, "poll");
    return c;
}

Json MessageContent::toJson() const
{
    Json j = Json::object();
    j["text"] = text.toStdString();
    j["image"] = image.toJson();
    j["video"] = video.toJson();
    j["voice"] = voice.toJson();
    j["file"] = file.toJson();
    j["location"] = location.toJson();
    // A preview with an empty url is dropped rather than written, so reading the output back gives
    // no preview at all.
    if (linkPreview && linkPreview->isNotEmpty())
        j["link_preview"] = linkPreview->toJson();
    // Written inline from plainText and l10nKey instead of through a toJson on the payload type.
    if (systemMessagePayload) {
        Json p = Json::object();
        p["plain_text"] = systemMessagePayload->plainText.toStdString();
        p["l10n_key"] = systemMessagePayload->l10nKey.toStdString();
        j["system_message_payload"] = std::move(p);
    }
    // Zero or negative means an ordinary message, so the key is left out.
    if (burnTtl > 0)
        j["burn_ttl"] = burnTtl;
    if (contact)
        j["contact"] = contact->toJson();
    if (poll)
        j["poll"] = poll->toJson();
    return j;
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = 1024 * 1024;
    constexpr qint64 gb = 1024 * 1024 * 1024;
    // Zero and negative sizes give "" so an unknown size shows nothing.
    if (bytes < 1)
        return QString();
    if (bytes < kb)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mb)
        return QString::number(static_cast<double>(bytes) / kb, 'f', 1) + QStringLiteral(" KB");
    if (bytes >= gb)
        return QString::number(static_cast<double>(bytes) / gb, 'f', 1) + QStringLiteral(" GB");
    // Reached only for 1 MB up to just under 1 GB, since the GB case is tested first: 1536 gives
    // "1.5 KB", 5242880 gives "5.0 MB" and 3221225472 gives "3.0 GB".
    return QString::number(static_cast<double>(bytes) / mb, 'f', 1) + QStringLiteral(" MB");
}
