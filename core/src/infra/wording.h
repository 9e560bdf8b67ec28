#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "infra/reply.h"
#include "infra/store.h"

// Texts the core writes for the user to read (event payloads the client shows as they are), in
// the language the client shows.
namespace qmcore::wording {

// The languages of src/gen_l10n/languages.json, in its order ("core" names each one's
// enumerator); wording.cpp fails to compile when the two differ.
enum class Language { English, Chinese, ChineseTaiwan, Spanish, Japanese, Korean };

// The language of a language tag ("zh-Hant-TW", "es-419", "ja_JP.UTF-8") or of a stored
// language code ("zh_TW"), matched as the client matches it to its own: a language listed with
// a region (zh_TW) when the tag has that language and names that region, else the one listed
// with the tag's language alone (so any other Chinese is Chinese); anything else English.
Language languageOf(std::string_view tag);

// The client's language: its own language setting (the public store's "language"), else the
// system language it gave through "public.setClientMeta"; English when it gave neither. Takes
// the public store's lock, which is never held while another lock is taken: callers may hold
// the locks of the other stores, not that one.
Language clientLanguage();

// The language a public store holds, as clientLanguage reads it. The caller holds its lock.
Language storedLanguage(Database &publicStore);

// Where clientLanguage finds the public store (the session gives it once the store is open);
// until then, or when the source throws, the language is English.
using PublicStoreSource = std::shared_ptr<Database> (*)();
void setPublicStoreSource(PublicStoreSource source);

// A user identifier as the client shortens it in names: longer than 17 characters, its first
// 7 and last 7 around "...".
std::string shortId(std::string_view userId);

// The name the user knows a person by: the remark, else the nickname, else the shortened
// identifier. The caller holds the database's lock.
std::string displayName(Database &db, const std::string &userId);
// The same, with fallback (when not empty) in place of the identifier.
std::string displayName(Database &db, const std::string &userId, const std::string &fallback);

// "<name> accepted your friend request".
std::string friendRequestAccepted(Language language, std::string_view name);

// "<name> recalled a message", the name being the word for "you" for the user's own message.
std::string recalledAMessage(Language language, std::string_view name, bool own);

// A system message's payload: its template's key ("l10n_key"), the arguments ("args", a JSON
// array of {type, text, ...}) and the English line ("plain_text", for a client without the
// template; empty when the key has no template here or the arguments do not fill it).
Json linePayload(std::string_view key, Json args);
// The line of a system message's payload (its key and arguments) in the language, as the
// conversation shows it; the payload's plain text when the key has no template here or the
// arguments do not fill it; empty for a payload that is neither.
std::string systemLine(Language language, const Json &payload);

// What kind of message one without text is, by its content type: "[Image]", "[File]" and the
// like, "[Message]" for a kind without a label of its own.
std::string kindLabel(Language language, std::string_view contentType);

// Whether a message's content (decoded) burns after reading: an object whose "burn_ttl" is an
// integer of at least 1, as the client reads it. Such a message is shown outside its bubble
// (conversation list, notification) only as kindLabel "burn", never by its content.
bool burnsAfterReading(const Json &content);

// The text of a message for its notification: its text, else what kind of message it is; the
// burn label for a message that burns after reading.
std::string notificationBody(
    Language language, const std::string &content, const std::string &contentType);

// What a user can meet when the core refuses an action. Mistakes of the caller (a missing key,
// a value of the wrong type) are no refusals: Params words those for developers.
enum class Refusal {
    // Friends and people.
    FriendRequestToSelf,
    UserNotFound,
    AlreadyFriends,
    FriendRequestNotPending,
    FriendRequestNotFound,
    RequestMessageTooLong,
    BlockSelf,
    RemarkTooLong,
    // The own profile.
    NicknameEmpty,
    NicknameTooLong,
    BioTooLong,
    LocationTooLong,
    // Messages and groups.
    MessageToSelf,
    UserBlocked,
    NotFriend,
    GroupNotFound,
    NotGroupMember,
    AlreadyGroupMember,
    GroupNameEmpty,
    GroupUnknownHere,
    GroupDisbanded,
    GroupFieldTooLong,
    GroupApplicationNotFound,
    MessageTooLong,
    MessageStillSending,
    ConversationNotFound,
    DraftTooLong,
    // Changing a sent message.
    MessageNotInConversation,
    MessageAlreadyRecalled,
    RecalledMessageNotEditable,
    GoneMessageNotRecallable,
    GoneMessageNotEditable,
    UnsentMessageNotRecallable,
    UnsentMessageNotEditable,
    RecallWindowPassed, // {0}: minutes
    EditWindowPassed, // {0}: minutes
    MessageTakesNoReactions,
    TooManyReactions,
    EditTextEmpty,
    EditOnlyPrivate,
    EditOnlyText,
    EditTextUnchanged,
    EditTextTooLong,
    GoneMessageNotForwardable,
    // Files.
    FileNotFound,
    FileNotReadable,
    FileIsFolder,
    FileNotRegular,
    FileTooLarge, // {0}: MiB
    NotAnImage,
    NotARecording,
    FileNoLongerStored,
    FileAlreadyFetched,
    // Failures of the core or the network, with the detail in the core's log.
    MessageNotSent,
    FileNotSent,
    FileNotFetched,
    InternalFailure,
    // Faults of the device's own data: its disk is full, its store is damaged.
    DiskFull,
    LocalDataFaulty,
    // The recovery phrase and backups.
    RecoveryPhraseInvalid,
    RecoveryPhraseMismatch,
    RecoveryPhraseNotThisBackup,
    BackupPasswordEmpty,
    BackupPasswordWrong,
    BackupHintTooLong,
    BackupTargetExists,
    BackupFileMissing,
    BackupFileUnreadable,
    NotABackupFile,
    BackupVersionUnsupported,
    BackupIncomplete,
    BackupDamaged,
    OtherAccountHere, // CodeOtherAccountHere
    // Polls.
    PollNotFound,
    PollNotInGroup,
    PollVoterNotMember, // 403
    PollOptionNotFound,
    PollClosed,
    PollExpired,
    PollAlreadyVoted,
    PollOptionAlreadyChosen,
    PollOnlyCreatorCloses, // 403
    PollAlreadyClosed,
    PollVotersAnonymous, // 403
    // Slow mode.
    SlowModeWait, // {0}: seconds
    SlowModeOwnerOnly, // 403
    // Group administration.
    NotManager,
    OwnerOnly,
    LinkInvalid,
    LinkExpired,
    LinkUsedUp,
    Banned,
    AlreadyApplied,
    RequestNotFound,
    RequestHandled,
    OwnerNotRemovable,
    AdminRemovesAdmin,
    SelfNotRemovable,
    OwnerCannotLeave,
    AlreadyAdmin,
    NotAdmin,
    TargetNotMember,
    NothingToChange,
    OnlyFriendsAdded,
    // Start-up.
    UnsafeFolder, // {0}: the folder
};

// The refusal as a sentence for the user, in the language given.
std::string refusal(Language language, Refusal refusal);

// The same, with the one "{0}" of its sentence filled with value.
std::string refusal(Language language, Refusal refusal, std::string_view value);

// The code a refusal is answered with when its caller names none: 403 for what the user's part
// in a group does not allow (marked above), else CodeBadParams.
int codeOf(Refusal refusal);

// Raises the refusal as a MethodError (its own code unless code says otherwise) worded in the
// client's language.
[[noreturn]] void refuse(Refusal refusal);
[[noreturn]] void refuse(Refusal refusal, int code);
[[noreturn]] void refuse(Refusal refusal, std::string_view value, int code = 400);

// A failure of the core itself (code 500, or code given) as the user reads it; the detail,
// which may name files, tables or method steps, goes to the core's log only.
[[noreturn]] void fail(Refusal refusal, const std::string &detail, int code = 500);

} // namespace qmcore::wording
