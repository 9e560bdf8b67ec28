/*
 * Chooses one of six languages for the user and builds the wording shown to them: display names,
 * shortened ids, the text of friend-request notices and message notification bodies.
 * clientLanguage holds the public store's lock while it reads the user's chosen language from the
 * kv table, falls back to the system language in client_meta, and maps the tag through languageOf.
 * If a std::exception is thrown on the way, the result is English. Every fixed text is a six-entry
 * array indexed by Language through pick, and fill puts a name into a pattern.
 */
#include "methods/wording.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "infra/reply.h"
#include "account/session.h"
#include "infra/text.h"

namespace qmcore::wording {

namespace {

std::string lower(std::string_view text)
{
    // Each byte goes through unsigned char because std::tolower is undefined for negative values,
    // which a char holding a UTF-8 byte can have.
    std::string out(text);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One text in each language, in the order of Language.
using Texts = std::array<std::string_view, 6>;

std::string_view pick(Language language, const Texts &texts)
{
    // The enumerator's numeric value is the index, so every Texts array must follow the enum's
    // order. The arrays here run English, simplified Chinese, traditional Chinese, Spanish,
    // Japanese, Korean.
    return texts[static_cast<std::size_t>(language)];
}

// Replaces the one "{0}" of the pattern.
std::string fill(std::string_view pattern, std::string_view value)
{
    // Each pattern passed here holds exactly one "{0}"; its three characters are dropped and value
    // goes between the two halves.
    const std::size_t at = pattern.find("{0}");
    std::string out(pattern.substr(0, at));
    out += value;
    out += pattern.substr(at + 3);
    return out;
}

std::string storedLanguage(Database &db)
{
    // An entry with expires_at 0 never expires; any other entry counts only while its time is
    // later than nowMs.
    Statement query = db.prepare(
        "SELECT value FROM kv WHERE key = 'language' AND (expires_at = 0 OR expires_at > ?1)");
    query.bind(1, nowMs());
    if (!query.step())
        return {};
    // The value is stored as JSON and parsed with exceptions off. An unparsable value, or one that
    // is not a string, gives an empty tag, so the caller moves on to the system language.
    const Json value = Json::parse(query.text(0), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string systemLanguage(Database &db)
{
    // With no row for id 1 the tag is empty, and languageOf turns that into English.
    Statement query = db.prepare("SELECT language FROM client_meta WHERE id = 1");
    return query.step() ? query.text(0) : std::string();
}

} // namespace

Language languageOf(std::string_view tag)
{
    // The code set and modifier of a POSIX name are not part of the language.
    tag = tag.substr(0, tag.find_first_of(".@"));
    // The tag is split on '-' or '_' into at most four lowercased parts, so "zh_Hant-TW.UTF-8"
    // first loses ".UTF-8" and then gives "zh", "hant", "tw". The test start <= tag.size() lets an
    // empty tag still give one empty part.
    std::string parts[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 4 && start <= tag.size()) {
        const std::size_t end = std::min(tag.find_first_of("-_", start), tag.size());
        parts[count++] = lower(tag.substr(start, end - start));
        start = end + 1;
    }
    const std::string &language = parts[0];
    // Any later part equal to "tw" selects Taiwan, so "zh-TW" and "zh_Hant_TW" both do. "zh-Hant"
    // on its own and "zh-HK" give Chinese.
    if (language == "zh") {
        for (std::size_t i = 1; i < count; ++i)
            if (parts[i] == "tw")
                return Language::ChineseTaiwan;
        return Language::Chinese;
    }
    if (language == "es")
        return Language::Spanish;
    if (language == "ja")
        return Language::Japanese;
    if (language == "ko")
        return Language::Korean;
    // Any other tag, the empty one included, gives English.
    return Language::English;
}

Language clientLanguage()
{
    try {
        const auto db = session::publicStore();
        const auto lock = db->lock();
        std::string tag = storedLanguage(*db);
        if (tag.empty())
            tag = systemLanguage(*db);
        return languageOf(tag);
    } catch (const std::exception &) {
        return Language::English;
    }
}

std::string shortId(std::string_view userId)
{
    // Character boundaries (a malformed byte counts as one character).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < userId.size();) {
        starts.push_back(i);
        const std::size_t length = utf8SequenceLength(userId, i);
        i += length ? length : 1;
    }
    // Ids of up to 17 characters come back whole. A longer id keeps its first 7 and last 7
    // characters around "...", which is 7+3+7 = 17, so shortening never makes an id longer. A
    // 32-character id, for example, comes out at 17.
    if (starts.size() <= 17)
        return std::string(userId);
    return std::string(userId.substr(0, starts[7])) + "..."
        + std::string(userId.substr(starts[starts.size() - 7]));
}

std::string displayName(Database &db, const std::string &userId, const std::string &fallback)
{
    Statement row = db.prepare(
        "SELECT COALESCE(NULLIF(remark, ''), NULLIF(nickname, '')) FROM people WHERE user_id = ?1");
    row.bind(1, userId);
    // NULLIF turns an empty remark or nickname into NULL, so an empty remark falls through to the
    // nickname. When both are empty, or there is no row, the caller's fallback is used, or shortId
    // when the fallback is empty.
    if (row.step() && !row.isNull(0))
        return row.text(0);
    return fallback.empty() ? shortId(userId) : fallback;
}

std::string displayName(Database &db, const std::string &userId)
{
    return displayName(db, userId, std::string());
}

std::string friendRequestAccepted(Language language, std::string_view name)
{
    static const Texts patterns = {
        "{0} accepted your friend request",
        "{0} 接受了你的好友申请",
        "{0} 接受了你的好友邀請",
        "{0} aceptó tu solicitud de amistad",
        "{0}さんがあなたの友だち申請を承認しました",
        "{0}님이 친구 요청을 수락했습니다",
    };
    return fill(pick(language, patterns), name);
}

std::string kindLabel(Language language, std::string_view contentType)
{
    static const std::pair<std::string_view, Texts> kinds[] = {
        {"image", {"[Image]", "[图片]", "[圖片]", "[Imagen]", "[画像]", "[사진]"}},
        {"video", {"[Video]", "[视频]", "[影片]", "[Video]", "[動画]", "[동영상]"}},
        {"voice",
            {"[Voice message]", "[语音]", "[語音]", "[Mensaje de voz]", "[音声メッセージ]",
                "[음성 메시지]"}},
        {"file", {"[File]", "[文件]", "[檔案]", "[Archivo]", "[ファイル]", "[파일]"}},
        {"location", {"[Location]", "[位置]", "[位置]", "[Ubicación]", "[位置情報]", "[위치]"}},
        {"contact", {"[Contact card]", "[名片]", "[名片]", "[Contacto]", "[連絡先]", "[연락처]"}},
        {"poll", {"[Poll]", "[投票]", "[投票]", "[Encuesta]", "[投票]", "[투표]"}},
    };
    // The content type is matched exactly, and a type not in the table gets the generic
    // "[Message]" label.
    for (const auto &[kind, texts] : kinds)
        if (kind == contentType)
            return std::string(pick(language, texts));
    static const Texts other
        = {"[Message]", "[消息]", "[訊息]", "[Mensaje]", "[メッセージ]", "[메시지]"};
    return std::string(pick(language, other));
}

std::string notificationBody(
    Language language, const std::string &content, const std::string &contentType)
{
    std::string text;
    // Content that is not JSON is shown as it stands. A JSON object with a string "text" gives
    // that text. Any other JSON, such as an object without "text" or a bare number, leaves the
    // text empty.
    const Json parsed = Json::parse(content, nullptr, false);
    if (parsed.is_discarded())
        text = content;
    else if (parsed.is_object() && parsed.contains("text") && parsed["text"].is_string())
        text = parsed["text"].get<std::string>();
    // A "text" message is always clipped and shown, even when empty. Another kind shows its text
    // when there is one, and otherwise its bracketed label.
    if (!text.empty() || contentType == "text")
        return clipUtf8(text, 200);
    return kindLabel(language, contentType);
}

} // namespace qmcore::wording
