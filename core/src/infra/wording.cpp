/*
 * Turns language tags into a Language and supplies user-facing wording in that language: refusal
 * messages, system lines, notification bodies, content-kind labels and display names. Every
 * translation table is a Texts row indexed by the Language enumerator, and compile-time checks
 * keep the generated language list, the enum and each row the same length and order. The client's
 * language is read from the public store, reached through a function registered with
 * setPublicStoreSource. A saved 'language' setting is tried first, then the system language, each
 * mapped by languageOf, with English when no source is set, nothing matches or reading throws. The
 * refuse and fail functions build a refusal in that language and throw it as a MethodError
 * carrying a status code.
 */
#include "infra/wording.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <iterator>
#include <vector>

#include "infra/log.h"
#include "infra/reply.h"
#include "infra/text.h"

namespace qmcore::wording {

namespace {

// Lowercases byte by byte. The cast to unsigned char keeps bytes above 0x7F from reaching tolower
// as negative values. Under the default C locale those bytes come back unchanged, so UTF-8
// sequences pass through intact.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The languages as src/gen_l10n/languages.json lists them: the language of each, the region it
// needs (lowercase; empty for none) and its enumerator.
struct LanguageEntry
{
    // Compared with the lowercased first part of a tag in languageOf.
    std::string_view language;
    // Compared with the lowercased later parts of a tag, so it must itself be lowercase to ever
    // match.
    std::string_view region;
    // Must equal the entry's own index in kLanguages; enumInListOrder enforces this at compile
    // time.
    Language value;
};

// Filled from a generated include. Entry order defines the index each Language enumerator maps to.
constexpr LanguageEntry kLanguages[] = {
#include "generated/languages.inc"
};
// The length every Texts row must have, checked in the Texts constructor.
constexpr std::size_t kLanguageCount = std::size(kLanguages);

// Returns true only when entry i holds enumerator i for every i. pick relies on this to use an
// enumerator directly as an index into a Texts row.
constexpr bool enumInListOrder()
{
    for (std::size_t i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i].value != static_cast<Language>(i))
            return false;
    return true;
}
static_assert(enumInListOrder(),
    "wording::Language must list the languages of src/gen_l10n/languages.json in its order");

// One text in each language, in the order of Language; a list of another length does not
// compile.
struct Texts
{
    // Each argument is converted to a string_view. Rows built from string literals therefore point
    // at static storage and own nothing.
    template<typename... Text>
    constexpr Texts(Text... texts) : byLanguage {std::string_view(texts)...}
    {
        // A row with one text too few or too many fails here at compile time, so pick never
        // indexes a short row.
        static_assert(sizeof...(Text) == kLanguageCount,
            "one text for each language of src/gen_l10n/languages.json, in its order");
    }
    // Indexed by a Language value through pick.
    std::array<std::string_view, kLanguageCount> byLanguage;
};

// Precondition: the language must be one of the listed enumerators, because the index is not
// bounds-checked. Because the enum follows list order, enumerator i selects text i.
std::string_view pick(Language language, const Texts &texts)
{
    return texts.byLanguage[static_cast<std::size_t>(language)];
}

// Replaces the one "{0}" of the pattern.
std::string fill(std::string_view pattern, std::string_view value)
{
    // Only the first "{0}" is replaced; any later "{0}" or other placeholder stays literally in
    // the result.
    const std::size_t at = pattern.find("{0}");
    // With no "{0}" in the pattern, the pattern is returned unchanged and the value is dropped. An
    // empty pattern therefore yields an empty string.
    if (at == std::string_view::npos)
        return std::string(pattern);
    std::string out(pattern.substr(0, at));
    out += value;
    // Skips the three characters of "{0}". For example, "{0} accepted your friend request" with
    // "Sam" gives "Sam accepted your friend request".
    out += pattern.substr(at + 3);
    return out;
}

// A system line's template (the payload's "l10n_key") in the language, with "{0}", "{1}" where
// its arguments go; empty for a key without one here.
std::string_view lineTemplate(Language language, std::string_view key)
{
    // From the client's tables (cmake/SystemLineTemplates.cmake), as its conversation shows them.
    static const std::pair<std::string_view, Texts> templates[] = {
#include "generated/system_line_templates.inc"
    };
    // Linear scan in which the first entry whose key matches wins. An unknown key returns an empty
    // view, and callers treat that as having no template.
    for (const auto &[k, texts] : templates)
        if (k == key)
            return pick(language, texts);
    return {};
}

// A template with each "{n}" replaced by the "text" of argument n (args a JSON array); nothing
// when an argument it names is missing or has no text.
std::optional<std::string> fillLine(std::string_view pattern, const Json &args)
{
    // Built character by character, so text outside placeholders is copied exactly.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only single-digit placeholders "{0}" through "{9}" are recognised. The i + 2 < size test
        // keeps the lookahead inside the pattern. "{10}" is not a placeholder: at its '{' the
        // character two ahead is '0', not '}', so it is copied literally.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}'
            && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
            const std::size_t n = std::size_t(pattern[i + 1] - '0');
            // Fails the whole line when args is not an array, has no element n, or that element is
            // not an object. This lets callers fall back to another text instead of showing a
            // half-filled one.
            if (!args.is_array() || n >= args.size() || !args[n].is_object())
                return std::nullopt;
            const auto text = args[n].find("text");
            // The element must carry a string "text". A number or a missing field fails the line
            // the same way.
            if (text == args[n].end() || !text->is_string())
                return std::nullopt;
            out += text->get_ref<const std::string &>();
            // Together with the loop's ++i, this steps past the digit and the closing brace. For
            // example, "{0} joined" with [{"text":"Sam"}] gives "Sam joined".
            i += 2;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

// A function-local static, so the atomic exists on first use from any thread. It stays null until
// setPublicStoreSource stores a function, and the atomic lets one thread register while others
// read.
std::atomic<PublicStoreSource> &publicStoreSource()
{
    static std::atomic<PublicStoreSource> source {nullptr};
    return source;
}

// Reads the saved setting: the kv row keyed 'language' that never expires (expires_at 0) or
// expires after the current time bound as ?1. No row gives an empty string.
std::string languageSetting(Database &db)
{
    Statement query = db.prepare(
        "SELECT value FROM kv WHERE key = 'language' AND (expires_at = 0 OR expires_at > ?1)");
    query.bind(1, nowMs());
    if (!query.step())
        return {};
    // Parsing with exceptions off yields a discarded value on malformed text. A malformed value
    // and a non-string value such as 5 both end up as an empty string, like a missing row.
    const Json value = Json::parse(query.text(0), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string systemLanguage(Database &db)
{
    // Only the row with id 1 is read. Its absence gives an empty string, which languageOf then
    // resolves like any unmatched tag.
    Statement query = db.prepare("SELECT language FROM client_meta WHERE id = 1");
    return query.step() ? query.text(0) : std::string();
}

} // namespace

Language languageOf(std::string_view tag)
{
    // The code set and modifier of a POSIX name are not part of the language.
    tag = tag.substr(0, tag.find_first_of(".@"));
    // Splits on '-' or '_' into at most four lowercased parts: the language, then up to three
    // subtags, any of which may match a region. For example, "xx_Yyyy-ZZ.UTF-8@m" is first cut to
    // "xx_Yyyy-ZZ", then split into "xx", "yyyy", "zz".
    std::string parts[4];
    std::size_t count = 0;
    std::size_t start = 0;
    // The test start <= size lets an empty tag or a trailing separator produce one empty part.
    // When no separator remains, end is clamped to the size, so start moves past it and the loop
    // stops.
    while (count < 4 && start <= tag.size()) {
        const std::size_t end = std::min(tag.find_first_of("-_", start), tag.size());
        parts[count++] = lower(tag.substr(start, end - start));
        start = end + 1;
    }
    // The first pass tries only entries that need a region: an entry listing "xx" with region "zz"
    // matches "xx-ZZ" before a plain "xx" entry is considered. The second pass then accepts the
    // language alone.
    const std::string &language = parts[0];
    // A language listed with a region wins over the same language alone.
    for (const LanguageEntry &entry : kLanguages) {
        if (entry.region.empty() || entry.language != language)
            continue;
        for (std::size_t i = 1; i < count; ++i)
            if (parts[i] == entry.region)
                return entry.value;
    }
    for (const LanguageEntry &entry : kLanguages)
        if (entry.region.empty() && entry.language == language)
            return entry.value;
    // Neither pass found a listed language, so English is the default.
    return Language::English;
}

Language storedLanguage(Database &publicStore)
{
    // A saved setting takes precedence over the system language. The system language is consulted
    // only when the setting is missing, expired or not a JSON string.
    std::string tag = languageSetting(publicStore);
    if (tag.empty())
        tag = systemLanguage(publicStore);
    return languageOf(tag);
}

void setPublicStoreSource(PublicStoreSource source)
{
    // Storing null returns clientLanguage to its English default.
    publicStoreSource().store(source);
}

Language clientLanguage()
{
    // Loaded once, so the null test and the call use the same function even if another thread
    // replaces it meanwhile.
    const PublicStoreSource source = publicStoreSource().load();
    if (!source)
        return Language::English;
    try {
        const auto db = source();
        // The lock object is kept alive until the return, so both queries in storedLanguage run
        // while it is held.
        const auto lock = db->lock();
        return storedLanguage(*db);
    } catch (const std::exception &) {
        return Language::English;
    }
}

std::string shortId(std::string_view userId)
{
    // Character boundaries (a malformed byte counts as one character).
    std::vector<std::size_t> starts;
    // Records the byte offset where each character starts. When utf8SequenceLength returns 0 for a
    // malformed byte, the loop advances one byte, so it always makes progress.
    for (std::size_t i = 0; i < userId.size();) {
        starts.push_back(i);
        const std::size_t length = utf8SequenceLength(userId, i);
        i += length ? length : 1;
    }
    // Ids of 17 characters or fewer are returned whole. Longer ids keep their first 7 and last 7
    // characters around "...". For example, a 20-character ASCII id becomes 7 + 3 + 7 = 17
    // characters.
    if (starts.size() <= 17)
        return std::string(userId);
    // starts[7] is the offset of the eighth character, and starts[size - 7] that of the seventh
    // character from the end, so the cut never splits a multi-byte character.
    return std::string(userId.substr(0, starts[7])) + "..."
        + std::string(userId.substr(starts[starts.size() - 7]));
}

std::string displayName(Database &db, const std::string &userId, const std::string &fallback)
{
    // NULLIF turns empty strings into NULL, so COALESCE prefers a non-empty remark, then a
    // non-empty nickname, and gives NULL when neither is set.
    Statement row = db.prepare(
        "SELECT COALESCE(NULLIF(remark, ''), NULLIF(nickname, '')) FROM people WHERE user_id = ?1");
    row.bind(1, userId);
    if (row.step() && !row.isNull(0))
        return row.text(0);
    // With no row or no name, the caller's fallback is used. When that fallback is empty, the
    // shortened id is used instead.
    return fallback.empty() ? shortId(userId) : fallback;
}

std::string displayName(Database &db, const std::string &userId)
{
    // Passes an empty fallback, so an unnamed user is always shown by shortId.
    return displayName(db, userId, std::string());
}

std::string friendRequestAccepted(Language language, std::string_view name)
{
    // Built once on first call and indexed by language. The name replaces the single "{0}".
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

std::string recalledAMessage(Language language, std::string_view name, bool own)
{
    // As the client's bubble says it, with its word for the user's own.
    return fill(
        lineTemplate(language, "recalledAMessage"), own ? lineTemplate(language, "you") : name);
}

Json linePayload(std::string_view key, Json args)
{
    // The payload keeps the key and args, so systemLine can render it later in any language. The
    // English plain_text is kept beside them as the fallback.
    Json payload = Json::object();
    payload["plain_text"]
        = fillLine(lineTemplate(Language::English, key), args).value_or(std::string());
    payload["l10n_key"] = std::string(key);
    // Moved last because fillLine above still reads args; moving it earlier would render
    // plain_text from an emptied value.
    payload["args"] = std::move(args);
    return payload;
}

std::string systemLine(Language language, const Json &payload)
{
    // A non-object payload has neither a key nor plain_text, so the result is empty.
    if (!payload.is_object())
        return {};
    const auto key = payload.find("l10n_key");
    if (key != payload.end() && key->is_string()) {
        const std::string_view pattern = lineTemplate(language, key->get_ref<const std::string &>());
        const auto args = payload.find("args");
        // An empty pattern means the key is unknown here, so rendering is skipped and plain_text
        // is used instead.
        if (!pattern.empty()) {
            // Without "args", an empty array is used. A template without placeholders still
            // renders; one with placeholders fails and falls through.
            if (std::optional<std::string> line
                = fillLine(pattern, args != payload.end() ? *args : Json::array()))
                return *line;
        }
    }
    // Reached when the key is missing, unknown here, or its args do not fill the template. The
    // stored English text is used, and a missing or non-string plain_text gives an empty string.
    const auto plain = payload.find("plain_text");
    return plain != payload.end() && plain->is_string() ? plain->get<std::string>() : std::string();
}

std::string kindLabel(Language language, std::string_view contentType)
{
    // Each row maps a content type to its bracketed label in every language, built once on first
    // call.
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
        // As the client's bubble names it: "Burn After Read" in English, Spanish, Japanese and
        // Korean.
        {"burn",
            {"[Burn After Read]", "[阅后即焚]", "[閱後即焚]", "[Burn After Read]",
                "[Burn After Read]", "[Burn After Read]"}},
    };
    // Exact, case-sensitive match on the content type. The first matching row wins.
    for (const auto &[kind, texts] : kinds)
        if (kind == contentType)
            return std::string(pick(language, texts));
    // Any content type not in the list, including an empty one, gets the generic message label.
    static const Texts other
        = {"[Message]", "[消息]", "[訊息]", "[Mensaje]", "[メッセージ]", "[메시지]"};
    return std::string(pick(language, other));
}

bool burnsAfterReading(const Json &content)
{
    if (!content.is_object())
        return false;
    // A missing "burn_ttl" means an ordinary message.
    const auto ttl = content.find("burn_ttl");
    if (ttl == content.end())
        return false;
    // The unsigned case is checked first, so values above the int64 range still count as burning.
    if (ttl->is_number_unsigned())
        return ttl->get<std::uint64_t>() >= 1;
    // Signed integers must be at least 1: 30 gives true, 0 and -3 give false. Floating-point,
    // string, boolean and null values give false.
    return ttl->is_number_integer() && ttl->get<std::int64_t>() >= 1;
}

std::string notificationBody(
    Language language, const std::string &content, const std::string &contentType)
{
    std::string text;
    // Parsing with exceptions off, so content that is not JSON yields a discarded value instead of
    // throwing.
    const Json parsed = Json::parse(content, nullptr, false);
    // Checked before any text is taken, so a burn-after-reading message is shown only by its label
    // and never by its content. A discarded value is not an object and does not count.
    if (burnsAfterReading(parsed))
        return kindLabel(language, "burn");
    // Content that is not JSON is used as the text itself.
    if (parsed.is_discarded())
        text = content;
    else if (parsed.is_object() && parsed.contains("text") && parsed["text"].is_string())
        text = parsed["text"].get<std::string>();
    // A "text" message always returns its clipped text, even when empty. Any other type with no
    // text gets its kind label: for example, an image whose JSON has no "text" shows "[Image]" in
    // English.
    if (!text.empty() || contentType == "text")
        return clipUtf8(text, 200);
    return kindLabel(language, contentType);
}

namespace {

// In the order of Refusal.
constexpr Texts kRefusals[] = {
    {"You cannot send a friend request to yourself.", "不能向自己发送好友申请。",
        "無法向自己傳送好友邀請。", "No puedes enviarte una solicitud de amistad a ti mismo.",
        "自分に友だち申請を送ることはできません。",
        "자기 자신에게는 친구 요청을 보낼 수 없습니다."},
    {"This user could not be found.", "找不到该用户。", "找不到這位使用者。",
        "No se ha encontrado a este usuario.", "このユーザーが見つかりません。",
        "이 사용자를 찾을 수 없습니다."},
    {"You are already friends.", "你们已经是好友了。", "你們已經是好友了。", "Ya sois amigos.",
        "すでに友だちです。", "이미 친구입니다."},
    {"This friend request is no longer waiting for an answer.", "该好友申请已不再等待处理。",
        "這則好友邀請已不再等待回覆。", "Esta solicitud de amistad ya no está pendiente.",
        "この友だち申請は、もう返事を待っていません。",
        "이 친구 요청은 더 이상 응답을 기다리고 있지 않습니다."},
    {"This friend request no longer exists.", "该好友申请已不存在。", "這則好友邀請已不存在。",
        "Esta solicitud de amistad ya no existe.", "この友だち申請はもうありません。",
        "이 친구 요청은 더 이상 존재하지 않습니다."},
    {"The verification message is too long.", "验证消息太长。", "驗證訊息太長。",
        "El mensaje de verificación es demasiado largo.", "申請メッセージが長すぎます。",
        "요청 메시지가 너무 깁니다."},
    {"You cannot block yourself.", "不能将自己加入黑名单。", "無法封鎖自己。",
        "No puedes bloquearte a ti mismo.", "自分をブロックすることはできません。",
        "자기 자신은 차단할 수 없습니다."},
    {"The remark is too long.", "备注太长。", "備註太長。", "El alias es demasiado largo.",
        "メモが長すぎます。", "메모가 너무 깁니다."},
    {"The nickname cannot be empty.", "昵称不能为空。", "暱稱不能為空。",
        "El apodo no puede estar vacío.", "ニックネームを入力してください。",
        "닉네임을 입력해 주세요."},
    {"The nickname is too long.", "昵称太长。", "暱稱太長。", "El apodo es demasiado largo.",
        "ニックネームが長すぎます。", "닉네임이 너무 깁니다."},
    {"The bio is too long.", "个人简介太长。", "個人簡介太長。", "La biografía es demasiado larga.",
        "自己紹介が長すぎます。", "자기소개가 너무 깁니다."},
    {"The location is too long.", "地区太长。", "地區太長。", "La ubicación es demasiado larga.",
        "地域が長すぎます。", "지역이 너무 깁니다."},
    {"You cannot send a message to yourself.", "不能给自己发送消息。", "無法傳送訊息給自己。",
        "No puedes enviarte un mensaje a ti mismo.", "自分にメッセージを送ることはできません。",
        "자기 자신에게는 메시지를 보낼 수 없습니다."},
    {"You have blocked this user.", "你已将该用户加入黑名单。", "你已封鎖此使用者。",
        "Has bloqueado a este usuario.", "このユーザーをブロックしています。",
        "차단한 사용자입니다."},
    {"You are not friends with this user.", "你们还不是好友。", "你們還不是好友。",
        "No eres amigo de este usuario.", "このユーザーとはまだ友だちではありません。",
        "이 사용자와 아직 친구가 아닙니다."},
    {"This group could not be found.", "找不到该群聊。", "找不到這個群組。",
        "No se ha encontrado este grupo.", "このグループが見つかりません。",
        "이 그룹을 찾을 수 없습니다."},
    {"You are not a member of this group.", "你不是该群聊的成员。", "你不是這個群組的成員。",
        "No eres miembro de este grupo.", "このグループのメンバーではありません。",
        "이 그룹의 멤버가 아닙니다."},
    {"This user is already a member of the group.", "该用户已是群聊成员。",
        "此使用者已是群組成員。", "Este usuario ya es miembro del grupo.",
        "このユーザーはすでにグループのメンバーです。", "이 사용자는 이미 그룹의 멤버입니다."},
    {"The group name cannot be empty.", "群聊名称不能为空。", "群組名稱不能為空。",
        "El nombre del grupo no puede estar vacío.", "グループ名を入力してください。",
        "그룹 이름을 입력해 주세요."},
    {"This group is not on this device.", "此设备上没有该群聊。", "這部裝置上沒有這個群組。",
        "Este grupo no está en este dispositivo.", "このグループはこの端末にありません。",
        "이 기기에 없는 그룹입니다."},
    {"This group has been disbanded.", "该群聊已解散。", "這個群組已解散。",
        "Este grupo se ha disuelto.", "このグループは解散しました。", "해산된 그룹입니다."},
    {"The group name or description is too long.", "群聊名称或简介太长。", "群組名稱或簡介太長。",
        "El nombre o la descripción del grupo es demasiado largo.",
        "グループ名または説明が長すぎます。", "그룹 이름 또는 소개가 너무 깁니다."},
    {"This group application no longer exists.", "该入群申请已不存在。", "這則入群申請已不存在。",
        "Esta solicitud para unirse al grupo ya no existe.", "このグループ参加申請はもうありません。",
        "이 그룹 가입 신청은 더 이상 존재하지 않습니다."},
    {"The message is too long.", "消息太长。", "訊息太長。", "El mensaje es demasiado largo.",
        "メッセージが長すぎます。", "메시지가 너무 깁니다."},
    {"The message is still being sent.", "消息仍在发送中。", "訊息仍在傳送中。",
        "El mensaje todavía se está enviando.", "メッセージはまだ送信中です。",
        "메시지를 아직 보내는 중입니다."},
    {"This conversation could not be found.", "找不到该会话。", "找不到這個對話。",
        "No se ha encontrado esta conversación.", "このトークが見つかりません。",
        "이 대화를 찾을 수 없습니다."},
    {"The draft is too long.", "草稿太长。", "草稿太長。", "El borrador es demasiado largo.",
        "下書きが長すぎます。", "임시 저장 글이 너무 깁니다."},
    {"This message is not in this conversation.", "该消息不在此会话中。", "這則訊息不在此對話中。",
        "Este mensaje no está en esta conversación.", "このメッセージはこのトークにありません。",
        "이 메시지는 이 대화에 없습니다."},
    {"This message has already been recalled.", "该消息已撤回。", "這則訊息已收回。",
        "Este mensaje ya se ha retirado.", "このメッセージはすでに取り消されています。",
        "이미 회수된 메시지입니다."},
    {"A recalled message cannot be edited.", "已撤回的消息无法编辑。", "已收回的訊息無法編輯。",
        "Un mensaje retirado no se puede editar.", "取り消したメッセージは編集できません。",
        "회수된 메시지는 수정할 수 없습니다."},
    {"This message has been deleted and cannot be recalled.", "该消息已删除，无法撤回。",
        "這則訊息已刪除，無法收回。", "Este mensaje se ha eliminado y no se puede retirar.",
        "このメッセージは削除されているため、取り消せません。",
        "삭제된 메시지라서 회수할 수 없습니다."},
    {"This message has been deleted and cannot be edited.", "该消息已删除，无法编辑。",
        "這則訊息已刪除，無法編輯。", "Este mensaje se ha eliminado y no se puede editar.",
        "このメッセージは削除されているため、編集できません。",
        "삭제된 메시지라서 수정할 수 없습니다."},
    {"This message was not sent and cannot be recalled.", "该消息未发送成功，无法撤回。",
        "這則訊息未傳送成功，無法收回。", "Este mensaje no se envió y no se puede retirar.",
        "このメッセージは送信されていないため、取り消せません。",
        "보내지 못한 메시지라서 회수할 수 없습니다."},
    {"This message was not sent and cannot be edited.", "该消息未发送成功，无法编辑。",
        "這則訊息未傳送成功，無法編輯。", "Este mensaje no se envió y no se puede editar.",
        "このメッセージは送信されていないため、編集できません。",
        "보내지 못한 메시지라서 수정할 수 없습니다."},
    {"Messages can only be recalled within {0} minutes of sending.", "消息只能在发送后 {0} 分钟内撤回。",
        "訊息只能在傳送後 {0} 分鐘內收回。",
        "Los mensajes solo se pueden retirar en los {0} minutos siguientes al envío.",
        "メッセージを取り消せるのは送信後 {0} 分以内です。",
        "메시지는 보낸 후 {0}분 안에만 회수할 수 있습니다."},
    {"Messages can only be edited within {0} minutes of sending.", "消息只能在发送后 {0} 分钟内编辑。",
        "訊息只能在傳送後 {0} 分鐘內編輯。",
        "Los mensajes solo se pueden editar en los {0} minutos siguientes al envío.",
        "メッセージを編集できるのは送信後 {0} 分以内です。",
        "메시지는 보낸 후 {0}분 안에만 수정할 수 있습니다."},
    {"Recalled or deleted messages cannot take reactions.", "已撤回或已删除的消息无法添加回应。",
        "已收回或已刪除的訊息無法加上回應。",
        "No se puede reaccionar a mensajes retirados o eliminados.",
        "取り消し・削除されたメッセージにはリアクションできません。",
        "회수되었거나 삭제된 메시지에는 반응을 남길 수 없습니다."},
    {"This message cannot take more reactions.", "该消息无法再添加更多回应。",
        "這則訊息無法再加上更多回應。", "Este mensaje no admite más reacciones.",
        "このメッセージにはこれ以上リアクションできません。",
        "이 메시지에는 더 이상 반응을 남길 수 없습니다."},
    {"The new text cannot be empty.", "新内容不能为空。", "新內容不能為空。",
        "El texto nuevo no puede estar vacío.", "新しいテキストを入力してください。",
        "새 내용을 입력해 주세요."},
    {"Only messages in private chats can be edited.", "只有私聊中的消息可以编辑。",
        "只有私人聊天中的訊息可以編輯。", "Solo se pueden editar los mensajes de chats privados.",
        "編集できるのは個別トークのメッセージだけです。",
        "개인 대화의 메시지만 수정할 수 있습니다."},
    {"Only text messages can be edited.", "只有文字消息可以编辑。", "只有文字訊息可以編輯。",
        "Solo se pueden editar los mensajes de texto.", "編集できるのはテキストメッセージだけです。",
        "텍스트 메시지만 수정할 수 있습니다."},
    {"The new text is the same as the old one.", "新内容与原内容相同。", "新內容與原內容相同。",
        "El texto nuevo es igual al anterior.", "新しいテキストが元のテキストと同じです。",
        "새 내용이 원래 내용과 같습니다."},
    {"The new text is too long.", "新内容太长。", "新內容太長。",
        "El texto nuevo es demasiado largo.", "新しいテキストが長すぎます。",
        "새 내용이 너무 깁니다."},
    {"A recalled or burned message cannot be forwarded.", "已撤回或已焚毁的消息无法转发。",
        "已收回或已銷毀的訊息無法轉傳。", "Un mensaje retirado o destruido no se puede reenviar.",
        "取り消し・消去されたメッセージは転送できません。",
        "회수되었거나 소멸된 메시지는 전달할 수 없습니다."},
    {"The file could not be found.", "找不到该文件。", "找不到這個檔案。",
        "No se ha encontrado el archivo.", "ファイルが見つかりません。", "파일을 찾을 수 없습니다."},
    {"The file cannot be read.", "无法读取该文件。", "無法讀取這個檔案。",
        "No se puede leer el archivo.", "ファイルを読み込めません。", "파일을 읽을 수 없습니다."},
    {"A folder cannot be sent.", "无法发送文件夹。", "無法傳送資料夾。",
        "No se puede enviar una carpeta.", "フォルダは送信できません。", "폴더는 보낼 수 없습니다."},
    {"Only ordinary files can be sent.", "只能发送普通文件。", "只能傳送一般檔案。",
        "Solo se pueden enviar archivos normales.", "送信できるのは通常のファイルだけです。",
        "일반 파일만 보낼 수 있습니다."},
    {"The file is larger than {0} MB.", "文件超过 {0} MB。", "檔案超過 {0} MB。",
        "El archivo ocupa más de {0} MB.", "ファイルが {0} MB を超えています。",
        "파일이 {0}MB보다 큽니다."},
    {"This file is not an image that can be shown.", "该文件不是可显示的图片。",
        "這個檔案不是可顯示的圖片。", "Este archivo no es una imagen que se pueda mostrar.",
        "このファイルは表示できる画像ではありません。", "이 파일은 표시할 수 있는 이미지가 아닙니다."},
    {"This file is not a sound or video recording.", "该文件不是音频或视频。",
        "這個檔案不是音訊或影片。", "Este archivo no es una grabación de sonido o vídeo.",
        "このファイルは音声や動画ではありません。", "이 파일은 오디오나 동영상이 아닙니다."},
    {"The file of this message is no longer on this device.", "此设备上已没有该消息的文件。",
        "這部裝置上已沒有這則訊息的檔案。",
        "El archivo de este mensaje ya no está en este dispositivo.",
        "このメッセージのファイルはもうこの端末にありません。",
        "이 메시지의 파일이 더 이상 이 기기에 없습니다."},
    {"The file has already been downloaded.", "该文件已下载。", "這個檔案已下載。",
        "El archivo ya se ha descargado.", "このファイルはすでにダウンロードされています。",
        "이미 다운로드한 파일입니다."},
    {"The message could not be sent. Please try again.", "消息发送失败，请重试。",
        "訊息傳送失敗，請再試一次。", "No se ha podido enviar el mensaje. Inténtalo de nuevo.",
        "メッセージを送信できませんでした。もう一度お試しください。",
        "메시지를 보내지 못했습니다. 다시 시도해 주세요."},
    {"The file could not be sent. Please try again.", "文件发送失败，请重试。",
        "檔案傳送失敗，請再試一次。", "No se ha podido enviar el archivo. Inténtalo de nuevo.",
        "ファイルを送信できませんでした。もう一度お試しください。",
        "파일을 보내지 못했습니다. 다시 시도해 주세요."},
    {"The file could not be downloaded. Please try again.", "文件下载失败，请重试。",
        "檔案下載失敗，請再試一次。", "No se ha podido descargar el archivo. Inténtalo de nuevo.",
        "ファイルをダウンロードできませんでした。もう一度お試しください。",
        "파일을 다운로드하지 못했습니다. 다시 시도해 주세요."},
    {"Something went wrong. Please try again later.", "出了点问题，请稍后重试。",
        "發生問題，請稍後再試。", "Algo ha fallado. Inténtalo de nuevo más tarde.",
        "問題が発生しました。しばらくしてからもう一度お試しください。",
        "문제가 발생했습니다. 잠시 후 다시 시도해 주세요."},
    {"The disk of this device is full. Nothing was saved: free some space, then try again.",
        "此设备的磁盘已满，未保存任何内容。请释放一些空间后重试。",
        "此裝置的磁碟已滿，未儲存任何內容。請釋放一些空間後再試一次。",
        "El disco de este dispositivo está lleno. No se ha guardado nada: libera espacio y vuelve a "
        "intentarlo.",
        "この端末のディスクがいっぱいです。何も保存していません。空き容量を増やしてから、もう一度お試しください。",
        "이 기기의 디스크가 가득 찼습니다. 아무것도 저장하지 않았습니다. 공간을 확보한 후 다시 시도해 주세요."},
    {"The data kept on this device is damaged, so nothing new can be saved. Quit Quillmere and "
     "start it again to set the data aside.",
        "此设备上保存的数据已损坏，无法保存新内容。请退出 Quillmere 并重新启动，以便将这些数据另存。",
        "此裝置上儲存的資料已損毀，無法儲存新內容。請結束 Quillmere 並重新啟動，以便將這些資料另存。",
        "Los datos guardados en este dispositivo están dañados y no se puede guardar nada nuevo. "
        "Cierra Quillmere y vuelve a abrirlo para apartar esos datos.",
        "この端末に保存されたデータが破損しているため、新しい内容を保存できません。Quillmere を終了して起動し直すと、データを退避します。",
        "이 기기에 저장된 데이터가 손상되어 새 내용을 저장할 수 없습니다. Quillmere를 종료한 후 다시 시작하면 데이터를 따로 보관합니다."},
    {"This is not a valid recovery phrase. Check the 12 words.",
        "这不是有效的助记词，请检查这 12 个单词。", "這不是有效的助記詞，請檢查這 12 個單字。",
        "No es una frase de recuperación válida. Revisa las 12 palabras.",
        "有効なリカバリーフレーズではありません。12 個の単語を確認してください。",
        "올바른 복구 문구가 아닙니다. 12개의 단어를 확인해 주세요."},
    {"This recovery phrase does not belong to this account.", "该助记词不属于此账户。",
        "這組助記詞不屬於此帳號。", "Esta frase de recuperación no pertenece a esta cuenta.",
        "このリカバリーフレーズはこのアカウントのものではありません。",
        "이 복구 문구는 이 계정의 것이 아닙니다."},
    {"This recovery phrase does not belong to the account in this backup.",
        "该助记词不属于此备份中的账户。", "這組助記詞不屬於此備份中的帳號。",
        "Esta frase de recuperación no pertenece a la cuenta de esta copia de seguridad.",
        "このリカバリーフレーズは、このバックアップのアカウントのものではありません。",
        "이 복구 문구는 이 백업에 있는 계정의 것이 아닙니다."},
    {"Enter the backup password.", "请输入备份密码。", "請輸入備份密碼。",
        "Introduce la contraseña de la copia de seguridad.", "バックアップのパスワードを入力してください。",
        "백업 비밀번호를 입력해 주세요."},
    {"Wrong backup password, or the backup file was altered.", "备份密码错误，或备份文件已被改动。",
        "備份密碼錯誤，或備份檔案已被修改。",
        "La contraseña de la copia de seguridad es incorrecta o el archivo ha sido modificado.",
        "バックアップのパスワードが違うか、バックアップファイルが改変されています。",
        "백업 비밀번호가 틀렸거나 백업 파일이 변경되었습니다."},
    {"The password hint is too long.", "密码提示太长。", "密碼提示太長。",
        "La pista de la contraseña es demasiado larga.", "パスワードのヒントが長すぎます。",
        "비밀번호 힌트가 너무 깁니다."},
    {"A file of that name already exists there; it was left as it is.",
        "该位置已有同名文件，未作改动。", "該位置已有同名檔案，未作變更。",
        "Ya existe un archivo con ese nombre en ese lugar; no se ha modificado.",
        "その場所には同じ名前のファイルがすでにあります。そのファイルは変更していません。",
        "그 위치에 같은 이름의 파일이 이미 있습니다. 그 파일은 변경하지 않았습니다."},
    {"The backup file could not be found.", "找不到备份文件。", "找不到備份檔案。",
        "No se ha encontrado el archivo de copia de seguridad.",
        "バックアップファイルが見つかりません。", "백업 파일을 찾을 수 없습니다."},
    {"The backup file cannot be read.", "无法读取备份文件。", "無法讀取備份檔案。",
        "No se puede leer el archivo de copia de seguridad.",
        "バックアップファイルを読み込めません。", "백업 파일을 읽을 수 없습니다."},
    {"This file is not a Quillmere backup.", "该文件不是 Quillmere 备份。",
        "此檔案不是 Quillmere 備份。", "Este archivo no es una copia de seguridad de Quillmere.",
        "このファイルは Quillmere のバックアップではありません。",
        "이 파일은 Quillmere 백업이 아닙니다."},
    {"This backup was made by a newer version of Quillmere.", "该备份由更新版本的 Quillmere 创建。",
        "此備份由較新版本的 Quillmere 建立。",
        "Esta copia de seguridad se hizo con una versión más reciente de Quillmere.",
        "このバックアップは新しいバージョンの Quillmere で作成されています。",
        "이 백업은 더 새로운 버전의 Quillmere에서 만들어졌습니다."},
    {"The backup file is incomplete.", "备份文件不完整。", "備份檔案不完整。",
        "El archivo de copia de seguridad está incompleto.", "バックアップファイルが不完全です。",
        "백업 파일이 완전하지 않습니다."},
    {"The backup file is damaged or was altered.", "备份文件已损坏或被改动。",
        "備份檔案已損毀或被修改。",
        "El archivo de copia de seguridad está dañado o ha sido modificado.",
        "バックアップファイルが壊れているか、改変されています。",
        "백업 파일이 손상되었거나 변경되었습니다."},
    {"This device holds another account. Its data stays on this device beside the restored "
     "account; confirm to restore anyway.",
        "此设备上有另一个账号。它的数据会与恢复的账号一起保留在此设备上；确认后才会继续恢复。",
        "此裝置上有另一個帳號。它的資料會與還原的帳號一起保留在此裝置上；確認後才會繼續還原。",
        "Este dispositivo tiene otra cuenta. Sus datos se quedan en este dispositivo junto a la cuenta "
        "restaurada; confirma para restaurar de todos modos.",
        "このデバイスには別のアカウントがあります。そのデータは復元したアカウントと並んでこのデバイスに残ります。復元するには確認してください。",
        "이 기기에 다른 계정이 있습니다. 그 데이터는 복구한 계정과 함께 이 기기에 남습니다. 복구하려면 확인해 주세요."},
    // Polls.
    {"Poll not found", "投票不存在", "投票不存在", "No se encontró la encuesta", "投票が見つかりません",
        "투표를 찾을 수 없습니다"},
    {"The poll is not in this group", "该投票不属于此群组", "該投票不屬於此群組", "La encuesta no es de este grupo",
        "この投票はこのグループのものではありません", "이 투표는 이 그룹의 투표가 아닙니다"},
    {"Only members of the group can vote", "只有群成员可以投票", "只有群成員可以投票",
        "Solo los miembros del grupo pueden votar", "グループのメンバーだけが投票できます", "그룹 멤버만 투표할 수 있습니다"},
    {"No such option", "没有这个选项", "沒有這個選項", "Esa opción no existe", "その選択肢はありません", "그런 선택지가 없습니다"},
    {"Poll Closed", "投票已结束", "投票已結束", "Encuesta cerrada", "投票は終了しました", "투표가 종료되었습니다"},
    {"Poll Expired", "投票已过期", "投票已過期", "Encuesta vencida", "投票の期限が切れました", "투표 기한이 지났습니다"},
    {"You have already voted in this poll", "你已经投过票了", "你已經投過票了", "Ya votaste en esta encuesta",
        "この投票にはすでに投票しています", "이미 이 투표에 참여했습니다"},
    {"You have already chosen this option", "你已经选过这个选项", "你已經選過這個選項", "Ya elegiste esta opción",
        "この選択肢はすでに選んでいます", "이미 이 선택지를 골랐습니다"},
    {"Only the creator can close the poll", "只有发起人可以结束投票", "只有發起人可以結束投票",
        "Solo quien creó la encuesta puede cerrarla", "投票を終了できるのは作成者だけです", "투표를 만든 사람만 종료할 수 있습니다"},
    {"The poll is already closed", "投票已经结束", "投票已經結束", "La encuesta ya está cerrada",
        "投票はすでに終了しています", "투표가 이미 종료되었습니다"},
    {"Voters of an anonymous poll are not shown", "匿名投票不显示投票人", "匿名投票不顯示投票人",
        "Los votantes de una encuesta anónima no se muestran", "匿名投票の投票者は表示されません",
        "익명 투표의 투표자는 표시되지 않습니다"},
    // Slow mode.
    {"Slow mode is on: wait {0} seconds before sending again.", "慢速模式已开启：请等待 {0} 秒后再发送。",
        "慢速模式已開啟：請等待 {0} 秒後再傳送。",
        "El modo lento está activado: espera {0} segundos antes de volver a enviar.",
        "スローモードがオンです。あと {0} 秒待ってから送信してください。", "슬로 모드가 켜져 있습니다. {0}초 후에 다시 보내 주세요."},
    {"Only the group owner can change slow mode.", "只有群主可以更改慢速模式。", "只有群組擁有者可以變更慢速模式。",
        "Solo el propietario del grupo puede cambiar el modo lento.",
        "スローモードを変更できるのはグループのオーナーだけです。", "슬로 모드는 그룹 소유자만 변경할 수 있습니다."},
    // Group administration.
    {"Only the group owner or an administrator can do this.", "只有群主或管理员可以执行此操作。",
        "只有群組擁有者或管理員可以執行此操作。", "Solo el propietario o un administrador del grupo puede hacer esto.",
        "この操作はグループのオーナーまたは管理者のみが行えます。", "그룹 소유자 또는 관리자만 할 수 있습니다."},
    {"Only the group owner can do this.", "只有群主可以执行此操作。", "只有群組擁有者可以執行此操作。",
        "Solo el propietario del grupo puede hacer esto.", "この操作はグループのオーナーのみが行えます。",
        "그룹 소유자만 할 수 있습니다."},
    {"This invitation is not valid.", "该邀请无效。", "此邀請無效。", "Esta invitación no es válida.",
        "この招待は無効です。", "유효하지 않은 초대입니다."},
    {"This invitation has expired.", "该邀请已过期。", "此邀請已過期。", "Esta invitación ha caducado.",
        "この招待は期限切れです。", "만료된 초대입니다."},
    {"This invitation has been used up.", "该邀请的使用次数已用完。", "此邀請的使用次數已用完。",
        "Esta invitación ya no admite más usos.", "この招待は使用回数の上限に達しました。", "이 초대는 사용 횟수를 모두 소진했습니다."},
    {"You have been banned from this group.", "你已被禁止加入该群聊。", "你已被禁止加入這個群組。",
        "Se te ha prohibido unirte a este grupo.", "このグループへの参加は禁止されています。", "이 그룹에서 차단되었습니다."},
    {"You have already applied to join this group.", "你已申请加入该群聊，请等待审核。", "你已申請加入這個群組，請等待審核。",
        "Ya has solicitado unirte a este grupo.", "このグループにはすでに参加を申請しています。", "이미 이 그룹에 가입을 신청했습니다."},
    {"This join request no longer exists.", "该入群申请已不存在。", "這則入群申請已不存在。",
        "Esta solicitud para unirse ya no existe.", "この参加リクエストはもうありません。",
        "이 가입 요청은 더 이상 존재하지 않습니다."},
    {"This join request has already been handled.", "该入群申请已被处理。", "這則入群申請已處理。",
        "Esta solicitud para unirse ya se ha tramitado.", "この参加リクエストはすでに処理されています。",
        "이 가입 요청은 이미 처리되었습니다."},
    {"The group owner cannot be removed.", "不能移除群主。", "無法移除群組擁有者。",
        "No se puede eliminar al propietario del grupo.", "グループのオーナーは削除できません。",
        "그룹 소유자는 내보낼 수 없습니다."},
    {"Only the group owner can remove an administrator.", "只有群主可以移除管理员。", "只有群組擁有者可以移除管理員。",
        "Solo el propietario del grupo puede eliminar a un administrador.",
        "管理者を削除できるのはグループのオーナーのみです。", "관리자는 그룹 소유자만 내보낼 수 있습니다."},
    {"You cannot remove yourself; leave the group instead.", "不能移除自己，请退出群聊。", "無法移除自己，請退出群組。",
        "No puedes eliminarte a ti mismo; abandona el grupo.", "自分自身は削除できません。グループを退出してください。",
        "자기 자신은 내보낼 수 없습니다. 그룹에서 나가세요."},
    {"The owner cannot leave the group; disband it instead.", "群主不能退出群聊，请解散群聊。",
        "群組擁有者無法退出群組，請解散群組。", "El propietario no puede abandonar el grupo; disuélvelo.",
        "オーナーはグループを退出できません。グループを解散してください。", "소유자는 그룹에서 나갈 수 없습니다. 그룹을 해산하세요."},
    {"This member is already an administrator.", "该成员已是管理员。", "此成員已是管理員。",
        "Este miembro ya es administrador.", "このメンバーはすでに管理者です。", "이 멤버는 이미 관리자입니다."},
    {"This member is not an administrator.", "该成员不是管理员。", "此成員不是管理員。",
        "Este miembro no es administrador.", "このメンバーは管理者ではありません。", "이 멤버는 관리자가 아닙니다."},
    {"This user is not a member of the group.", "该用户不是群聊成员。", "此使用者不是群組成員。",
        "Este usuario no es miembro del grupo.", "このユーザーはグループのメンバーではありません。",
        "이 사용자는 그룹의 멤버가 아닙니다."},
    {"Nothing to change.", "没有需要修改的内容。", "沒有需要修改的內容。", "No hay nada que cambiar.", "変更する内容がありません。",
        "변경할 내용이 없습니다."},
    {"You can add only your friends to a group.", "只能将好友加入群聊。", "只能將好友加入群組。",
        "Solo puedes añadir a tus amigos a un grupo.", "グループに追加できるのは友だちだけです。",
        "친구만 그룹에 추가할 수 있습니다."},
    {"The folder {0} can be changed by other users or belongs to another user. Use a folder that "
     "only you can change, then retry.",
        "文件夹 {0} 可被其他用户更改或属于其他用户。请使用只有你能更改的文件夹，然后重试。",
        "資料夾 {0} 可被其他使用者變更或屬於其他使用者。請使用只有你能變更的資料夾，然後再試一次。",
        "Otros usuarios pueden cambiar la carpeta {0} o pertenece a otro usuario. Usa una carpeta que "
        "solo tú puedas cambiar y vuelve a intentarlo.",
        "フォルダー {0} は他のユーザーが変更できるか、他のユーザーのものです。自分だけが変更できるフォルダーを使って、もう一度お試しください。",
        "폴더 {0}은(는) 다른 사용자가 변경할 수 있거나 다른 사용자의 것입니다. 본인만 변경할 수 있는 폴더를 사용한 후 다시 시도하세요."},
};

// Counts rows against the last enumerator plus one. This holds only if UnsafeFolder is last and
// the enumerators run from 0 without gaps. A row inserted at the wrong position still compiles, so
// each new row must sit at its enumerator's position.
static_assert(std::size(kRefusals) == std::size_t(Refusal::UnsafeFolder) + 1,
    "one text for each refusal");

} // namespace

std::string refusal(Language language, Refusal which)
{
    // Rows are indexed by the Refusal value, so row order must follow the enum. Any "{0}" in the
    // chosen text is returned as it stands.
    return std::string(pick(language, kRefusals[static_cast<std::size_t>(which)]));
}

std::string refusal(Language language, Refusal which, std::string_view value)
{
    // Fills the row's "{0}". For example, "The file is larger than {0} MB." with "100" gives "The
    // file is larger than 100 MB." For rows without "{0}", the value is dropped.
    return fill(pick(language, kRefusals[static_cast<std::size_t>(which)]), value);
}

int codeOf(Refusal which)
{
    // The poll and slow-mode permission refusals listed here map to 403. OtherAccountHere gets its
    // own code, and every other refusal maps to CodeBadParams.
    switch (which) {
    case Refusal::PollVoterNotMember:
    case Refusal::PollOnlyCreatorCloses:
    case Refusal::PollVotersAnonymous:
    case Refusal::SlowModeOwnerOnly:
        return 403;
    case Refusal::OtherAccountHere:
        return CodeOtherAccountHere;
    default:
        return CodeBadParams;
    }
}

void refuse(Refusal which)
{
    // Uses the default code for this refusal from codeOf.
    refuse(which, codeOf(which));
}

void refuse(Refusal which, int code)
{
    // The message language is read from the store at throw time through clientLanguage, which
    // falls back to English on any read failure.
    throw MethodError(code, refusal(clientLanguage(), which));
}

void refuse(Refusal which, std::string_view value, int code)
{
    // Throws the refusal with its "{0}" filled by value, in the current client language.
    throw MethodError(code, refusal(clientLanguage(), which, value));
}

void fail(Refusal which, const std::string &detail, int code)
{
    // The detail goes only to the debug log. The thrown message is the localized refusal alone, so
    // the detail does not travel with the error.
    debugLog("failure %d: %s", code, detail.c_str());
    throw MethodError(code, refusal(clientLanguage(), which));
}

} // namespace qmcore::wording
