#pragma once

#include "common/Json.h"
#include "models/SystemMessagePayload.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <optional>

// The parts of a message's content. Default-constructed parts hold what a
// reader makes of an empty JSON object; empty() gives the part a message of
// another kind carries, which differs for voice (effect "original") and file
// (MIME type "application/octet-stream").
//
// Readers throw RecordError for a text, integer or list key of another type.

class ImageContent
{
    Q_GADGET
    Q_PROPERTY(QString fileUrl MEMBER fileUrl)
    Q_PROPERTY(int width MEMBER width)
    Q_PROPERTY(int height MEMBER height)
    Q_PROPERTY(QString fileExt MEMBER fileExt)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize)

public:
    QString fileUrl;
    int width = 0;
    int height = 0;
    QString fileExt;
    qint64 fileSize = 0;

    static ImageContent empty() { return {}; }
    static ImageContent fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const ImageContent &) const = default;
};

class VideoContent
{
    Q_GADGET
    Q_PROPERTY(QString fileUrl MEMBER fileUrl)
    Q_PROPERTY(qint64 duration MEMBER duration)
    Q_PROPERTY(int width MEMBER width)
    Q_PROPERTY(int height MEMBER height)
    Q_PROPERTY(QString thumbnail MEMBER thumbnail)
    Q_PROPERTY(QString fileExt MEMBER fileExt)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize)
    Q_PROPERTY(int orientation MEMBER orientation)

public:
    QString fileUrl;
    qint64 duration = 0; // milliseconds
    int width = 0;
    int height = 0;
    QString thumbnail;
    QString fileExt;
    qint64 fileSize = 0;
    int orientation = 0;

    static VideoContent empty() { return {}; }
    static VideoContent fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const VideoContent &) const = default;
};

class VoiceContent
{
    Q_GADGET
    Q_PROPERTY(QString fileUrl MEMBER fileUrl)
    Q_PROPERTY(QString fileExt MEMBER fileExt)
    Q_PROPERTY(int duration MEMBER duration)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize)
    Q_PROPERTY(QString effect MEMBER effect)

public:
    QString fileUrl;
    QString fileExt;
    int duration = 0; // whole seconds
    qint64 fileSize = 0;
    QString effect;

    static VoiceContent empty();
    static VoiceContent fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const VoiceContent &) const = default;
};

class FileContent
{
    Q_GADGET
    Q_PROPERTY(QString fileUrl MEMBER fileUrl)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize)
    Q_PROPERTY(QString mimeType MEMBER mimeType)
    Q_PROPERTY(QString fileExt MEMBER fileExt)
    Q_PROPERTY(QString sizeText READ sizeText)

public:
    QString fileUrl;
    QString fileName;
    qint64 fileSize = 0;
    QString mimeType;
    QString fileExt;

    static FileContent empty();
    static FileContent fromJson(const Json &json);
    // Keys "file_url", "file_name", "file_ext", "file_size", "mime_type".
    Json toJson() const;
    QString sizeText() const;
    bool operator==(const FileContent &) const = default;
};

class LocationContent
{
    Q_GADGET
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(QString name MEMBER name)

public:
    double latitude = 0.0;
    double longitude = 0.0;
    QString address;
    QString name;

    static LocationContent empty() { return {}; }
    // Latitude and longitude take any JSON number.
    static LocationContent fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const LocationContent &) const = default;
};

// A web page's preview attached to a text message.
class LinkPreview
{
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString imageUrl MEMBER imageUrl)
    Q_PROPERTY(QString siteName MEMBER siteName)
    Q_PROPERTY(bool isNotEmpty READ isNotEmpty)

public:
    QString url;
    QString title;
    QString description;
    QString imageUrl;
    QString siteName;

    static LinkPreview fromJson(const Json &json);
    // "url" always; the other four only when not empty.
    Json toJson() const;
    // The five fields by their names here (url, title, description, imageUrl, siteName), for
    // the views.
    QVariantMap toVariantMap() const;
    bool isNotEmpty() const { return !url.isEmpty(); }
    bool operator==(const LinkPreview &) const = default;
};

// A contact card.
class ContactContent
{
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)

public:
    QString userId;
    QString nickname;
    QString avatarUrl;

    static ContactContent fromJson(const Json &json);
    // "user_id" and "nickname" always; "avatar_url" only when not empty.
    Json toJson() const;
    bool operator==(const ContactContent &) const = default;
};

class PollContent
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QStringList options MEMBER options)
    Q_PROPERTY(QString mode MEMBER mode)
    Q_PROPERTY(int multiSelect MEMBER multiSelect)
    Q_PROPERTY(qint64 closeTime MEMBER closeTime)
    Q_PROPERTY(QList<int> myVotes MEMBER myVotes)
    Q_PROPERTY(qint64 totalVotes MEMBER totalVotes)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString creatorId MEMBER creatorId)
    Q_PROPERTY(bool isClosed READ isClosed)
    Q_PROPERTY(bool isAnonymous READ isAnonymous)

public:
    QString title;
    QString description;
    QStringList options;
    QString mode = QStringLiteral("public"); // "public" or "anonymous"
    int multiSelect = 0;
    qint64 closeTime = 0; // milliseconds since the epoch; 0 = none
    std::map<int, qint64> voteCounts; // answer index -> votes
    QList<int> myVotes;
    qint64 totalVotes = 0;
    QString status;
    QString creatorId;

    // Throws RecordError also for a "vote_counts" key that is not a decimal
    // integer and for a non-text option or a non-integer vote.
    static PollContent fromJson(const Json &json);
    // Only "title", "options", "mode", "multi_select", "close_time".
    Json toJson() const;

    Q_INVOKABLE qint64 votesFor(int index) const;
    bool isClosed() const { return status == QLatin1String("closed"); }
    bool isAnonymous() const { return mode == QLatin1String("anonymous"); }
    // The deadline (when set, i.e. at least 1) lies before nowMs.
    Q_INVOKABLE bool isPastDeadline(qint64 nowMs) const;
    bool isPastDeadline() const;

    bool operator==(const PollContent &) const = default;
};

// The decoded content of a message.
class MessageContent
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(ImageContent image MEMBER image)
    Q_PROPERTY(VideoContent video MEMBER video)
    Q_PROPERTY(VoiceContent voice MEMBER voice)
    Q_PROPERTY(FileContent file MEMBER file)
    Q_PROPERTY(LocationContent location MEMBER location)
    Q_PROPERTY(bool hasLinkPreview READ hasLinkPreview)
    Q_PROPERTY(LinkPreview linkPreview READ linkPreviewOrEmpty)
    Q_PROPERTY(bool hasSystemMessagePayload READ hasSystemMessagePayload)
    Q_PROPERTY(SystemMessagePayload systemMessagePayload READ systemMessagePayloadOrEmpty)
    Q_PROPERTY(qint64 burnTtl MEMBER burnTtl)
    Q_PROPERTY(bool hasContact READ hasContact)
    Q_PROPERTY(ContactContent contact READ contactOrEmpty)
    Q_PROPERTY(bool hasPoll READ hasPoll)
    Q_PROPERTY(PollContent poll READ pollOrEmpty)

public:
    QString text;
    ImageContent image = ImageContent::empty();
    VideoContent video = VideoContent::empty();
    VoiceContent voice = VoiceContent::empty();
    FileContent file = FileContent::empty();
    LocationContent location = LocationContent::empty();
    std::optional<LinkPreview> linkPreview;
    std::optional<SystemMessagePayload> systemMessagePayload;
    qint64 burnTtl = 0; // seconds after reading; 0 = ordinary message
    std::optional<ContactContent> contact;
    std::optional<PollContent> poll;

    // A part key that is not null must hold an object; throws RecordError otherwise.
    static MessageContent fromJson(const Json &json);
    // The six always-present keys, then the present optional ones.
    Json toJson() const;

    bool hasLinkPreview() const { return linkPreview.has_value(); }
    LinkPreview linkPreviewOrEmpty() const { return linkPreview.value_or(LinkPreview {}); }
    bool hasSystemMessagePayload() const { return systemMessagePayload.has_value(); }
    SystemMessagePayload systemMessagePayloadOrEmpty() const
    {
        return systemMessagePayload.value_or(SystemMessagePayload {});
    }
    bool hasContact() const { return contact.has_value(); }
    ContactContent contactOrEmpty() const { return contact.value_or(ContactContent {}); }
    bool hasPoll() const { return poll.has_value(); }
    PollContent pollOrEmpty() const { return poll.value_or(PollContent {}); }

    bool operator==(const MessageContent &) const = default;
};

// "" below one byte, then " B", " KB", " MB", " GB" in units of 1024 with one decimal.
QString formatFileSize(qint64 bytes);

Q_DECLARE_METATYPE(ImageContent)
Q_DECLARE_METATYPE(VideoContent)
Q_DECLARE_METATYPE(VoiceContent)
Q_DECLARE_METATYPE(FileContent)
Q_DECLARE_METATYPE(LocationContent)
Q_DECLARE_METATYPE(LinkPreview)
Q_DECLARE_METATYPE(ContactContent)
Q_DECLARE_METATYPE(PollContent)
Q_DECLARE_METATYPE(MessageContent)
