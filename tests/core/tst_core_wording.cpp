// What a user reads when the core refuses an action: a sentence in the client's language,
// without method names; mistakes of the caller stay precise, for developers.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

// Test class for refusal wording. Each refusal a user can meet must come back in the chosen
// language, in both the direct answer and the asynchronous response, and must leave stored data
// unchanged. Caller mistakes must instead name the method and the key in English.
class CoreRefusalTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void refusalSpeaksTheClientsLanguage_data();
    void refusalSpeaksTheClientsLanguage();
    void systemLanguageWordsRefusalsWhenNoneIsChosen();
    void callersMistakeNamesMethodAndKey_data();
    void callersMistakeNamesMethodAndKey();

private:
    // All calls go through the one CoreLibrary::get() instance, so a language stored by one test
    // row stays in force until cleanup() removes it.
    CoreLibrary &core() { return CoreLibrary::get(); }
    void chooseLanguage(const std::string &code);

    // Holds this account, both peers' directories, the shared "net" directory and the fake picture
    // file. All of it is removed with the test object.
    QTemporaryDir _root;
    // Receives the friendRequest event in initTestCase and the asynchronous responses matched by
    // call id.
    EventClient _events;
    PeerProcess _friend;
    // Never sends anything, so there is no relationship with this user. That is what the
    // "stranger" rows and the "without a request" rows rely on.
    PeerProcess _stranger;
    // Own user identifier, filled in by startOwnAccount and substituted for {me} in the
    // parameters.
    std::string _me;
};

// An empty code deletes the "language" entry, which leaves no language chosen. Any other code
// stores it under the same key. Either way the core must answer with code 0.
void CoreRefusalTextsTest::chooseLanguage(const std::string &code)
{
    const Json answer = code.empty()
        ? core().call(M::PublicKv::del.name, Json {{"key", "language"}}.dump())
        : core().call(M::PublicKv::set.name, Json {{"key", "language"}, {"value", code}}.dump());
    // A QCOMPARE failure here returns only from this helper. QTest records the failure, and the
    // calling test goes on.
    QCOMPARE(answer["code"].get<int>(), 0);
}

void CoreRefusalTextsTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    // Registers "Ada" under _root. An empty identifier means the account could not be started.
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());

    // One friend, one stranger who sent nothing.
    QVERIFY(_friend.start(_root.filePath("friend"), network, "Bob"));
    QVERIFY(_stranger.start(_root.filePath("stranger"), network, "Cy"));
    // The friend sends a request with the greeting "hi". Waiting up to 5000 ms for the event
    // ensures acceptFriend has a pending request to accept.
    JSON_COMPARE(_friend.run("add " + _me + " hi")["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequest", 5000).has_value());
    JSON_COMPARE(core().call(M::Contacts::acceptFriend.name, _friend.userIdUtf8())["code"], 0);
    // After acceptance the status reads 1. refusalSpeaksTheClientsLanguage checks that the same 1
    // survives every refusal.
    JSON_COMPARE(core().call(M::Contacts::relationshipStatus.name, _friend.userIdUtf8())["data"], 1);
}

void CoreRefusalTextsTest::cleanup()
{
    // Runs after every test function, including each data row. It removes the chosen language so
    // that systemLanguageWordsRefusalsWhenNoneIsChosen starts with no choice stored.
    chooseLanguage("");
}

void CoreRefusalTextsTest::refusalSpeaksTheClientsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("method");
    // {me}, {friend} and {stranger} stand for the users' identifiers.
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("text");

    // Sending a friend request to one's own identifier, which must be refused as a self-request.
    const QString toMe = R"({"chat_id":"{me}","message":"hi"})";
    // An identifier that belongs to neither Ada, the friend nor the stranger.
    const QString unknown = "4Unknown1111111111111111111111111111111111";
    const QString toUnknown = QString(R"({"chat_id":"%1","message":""})").arg(unknown);
    const QString toFriend = R"({"chat_id":"{friend}","message":""})";
    // A 1001-character message to the stranger, who is neither oneself nor a friend, so only its
    // length remains to refuse.
    const QString longMessage
        = QString(R"({"chat_id":"{stranger}","message":"%1"})").arg(QString(1001, 'a'));
    const QString blockMe = R"({"user_id":"{me}","status":2})";
    // A 201-character remark on the friend, who does have a relationship.
    const QString longRemark
        = QString(R"({"user_id":"{friend}","remark":"%1"})").arg(QString(201, 'r'));
    // Refers to the stranger's identifier, for whom no request was ever received, so there is
    // nothing to ignore or delete.
    const QString ignore = R"({"request_message_id":"{stranger}"})";
    // Three spaces only. The row expects "cannot be empty", so a whitespace-only nickname counts
    // as empty.
    const QString blankNickname = R"({"nickname":"   "})";
    const QString longNickname = QString(R"({"nickname":"%1"})").arg(QString(201, 'n'));
    // The nickname "Ada" is valid, so only the 2001-character info can cause the refusal.
    // longAddress below works the same way with 201 characters.
    const QString longBio = QString(R"({"nickname":"Ada","info":"%1"})").arg(QString(2001, 'b'));
    const QString longAddress
        = QString(R"({"nickname":"Ada","address":"%1"})").arg(QString(201, 'l'));

    // Builds sendText parameters. "P" is used with user identifiers and "G" with a group
    // identifier, and the text "hi" is never the reason for the refusal.
    const auto textTo = [](const QString &type, const QString &chat) {
        return QString(R"({"conv_type":"%1","chat_id":"%2","text":"hi","content_type":"text"})")
            .arg(type, chat);
    };
    // Builds sendAsset parameters to the friend. Only the path and the content type change between
    // rows.
    const auto fileTo = [](const QString &path, const QString &kind) {
        return QString(R"({"conv_type":"P","chat_id":"{friend}","file_path":"%1",)"
                       R"("content_type":"%2","original":false,"duration":0,"effect":""})")
            .arg(path, kind);
    };
    // Named .png but holding plain text, so a refusal here cannot come from the file name alone.
    const QString notAnImage = _root.filePath("notes.png");
    {
        // Scoping the QFile closes it, so the bytes are on disk before any row sends the file.
        QFile notes(notAnImage);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("plain words, not a picture");
    }

    // One refusal case. It becomes two data rows, one per language, with the same method and
    // parameters.
    struct Row
    {
        const char *name;
        QString method;
        QString params;
        QString english;
        QString japanese;
    };
    const Row rows[] = {
        {"request to oneself", M::Contacts::addFriend.name, toMe,
            "You cannot send a friend request to yourself.",
            "自分に友だち申請を送ることはできません。"},
        {"request to an unknown user", M::Contacts::addFriend.name, toUnknown, "This user could not be found.",
            "このユーザーが見つかりません。"},
        {"request to a friend", M::Contacts::addFriend.name, toFriend, "You are already friends.",
            "すでに友だちです。"},
        {"request message too long", M::Contacts::addFriend.name, longMessage,
            "The verification message is too long.", "申請メッセージが長すぎます。"},
        {"profile of an unknown user", M::Contacts::userInfo.name, unknown,
            "This user could not be found.", "このユーザーが見つかりません。"},
        {"accept without a request", M::Contacts::acceptFriend.name, "{stranger}",
            "This friend request is no longer waiting for an answer.",
            "この友だち申請は、もう返事を待っていません。"},
        {"reject without a request", M::Contacts::rejectFriend.name, "{stranger}",
            "This friend request is no longer waiting for an answer.",
            "この友だち申請は、もう返事を待っていません。"},
        {"ignore without a request", M::Contacts::ignoreFriend.name, ignore,
            "This friend request is no longer waiting for an answer.",
            "この友だち申請は、もう返事を待っていません。"},
        {"delete without a request", M::Contacts::deleteFriendRequest.name, ignore,
            "This friend request no longer exists.", "この友だち申請はもうありません。"},
        {"block oneself", M::Contacts::changeRelationshipStatus.name, blockMe, "You cannot block yourself.",
            "自分をブロックすることはできません。"},
        {"remark too long", M::Contacts::setRemark.name, longRemark, "The remark is too long.",
            "メモが長すぎます。"},
        {"blank nickname", M::Account::updateMyProfile.name, blankNickname,
            "The nickname cannot be empty.", "ニックネームを入力してください。"},
        {"nickname too long", M::Account::updateMyProfile.name, longNickname,
            "The nickname is too long.", "ニックネームが長すぎます。"},
        {"bio too long", M::Account::updateMyProfile.name, longBio, "The bio is too long.",
            "自己紹介が長すぎます。"},
        {"location too long", M::Account::updateMyProfile.name, longAddress,
            "The location is too long.", "地域が長すぎます。"},
        {"message to oneself", M::Chat::sendText.name, textTo("P", "{me}"),
            "You cannot send a message to yourself.", "自分にメッセージを送ることはできません。"},
        {"message to a stranger", M::Chat::sendText.name, textTo("P", "{stranger}"),
            "You are not friends with this user.", "このユーザーとはまだ友だちではありません。"},
        {"message to an unknown user", M::Chat::sendText.name, textTo("P", unknown),
            "This user could not be found.", "このユーザーが見つかりません。"},
        {"message to an unknown group", M::Chat::sendText.name, textTo("G", "gnope"),
            "This group is not on this device.", "このグループはこの端末にありません。"},
        {"group around a stranger", M::Groups::create.name,
            R"({"group_name":"Picnic","invited_members":["{friend}","{stranger}"]})",
            "You can add only your friends to a group.",
            "グループに追加できるのは友だちだけです。"},
        {"entering an unknown group", M::Groups::enter.name, "gnope",
            "This group is not on this device.", "このグループはこの端末にありません。"},
        {"recall of an unknown message", M::Chat::recall.name,
            R"({"chat_id":"{friend}","client_message_id":"nope"})",
            "This message is not in this conversation.", "このメッセージはこのトークにありません。"},
        {"edit to a blank text", M::Chat::edit.name,
            R"({"chat_id":"{friend}","client_message_id":"nope","new_content":"{\"text\":\"  \"}"})",
            "The new text cannot be empty.", "新しいテキストを入力してください。"},
        {"draft of an unknown conversation", M::Conversations::updateDraft.name,
            R"({"chat_id":"nope","draft":"x"})", "This conversation could not be found.",
            "このトークが見つかりません。"},
        {"file that is not there", M::Chat::sendAsset.name,
            fileTo(_root.filePath("nothing-here.png"), "image"), "The file could not be found.",
            "ファイルが見つかりません。"},
        {"folder as a file", M::Chat::sendAsset.name, fileTo(_root.path(), "file"),
            "A folder cannot be sent.", "フォルダは送信できません。"},
        {"text file as a picture", M::Chat::sendAsset.name, fileTo(notAnImage, "image"),
            "This file is not an image that can be shown.",
            "このファイルは表示できる画像ではありません。"},
        {"detail of an unknown poll", M::Polls::detail.name,
            R"({"sender_id":"{friend}","poll_id":"nope"})", "Poll not found",
            "投票が見つかりません"},
        {"invitation that is no link", M::Groups::applyToJoin.name, R"({"link_json":"not a link"})",
            "This invitation is not valid.", "この招待は無効です。"},
    };
    // Each row yields two data rows, for example "blank nickname, English" with "en" and "blank
    // nickname, Japanese" with "ja". The 29 rows give 58 data rows.
    for (const Row &row : rows) {
        QTest::addRow("%s, English", row.name) << "en" << row.method << row.params << row.english;
        QTest::addRow("%s, Japanese", row.name) << "ja" << row.method << row.params << row.japanese;
    }
}

void CoreRefusalTextsTest::refusalSpeaksTheClientsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, method);
    QFETCH(QString, params);
    QFETCH(QString, text);
    chooseLanguage(language.toStdString());
    // replace() changes the fetched copy in place. The placeholders become identifiers that exist
    // only at run time, such as the stranger's id from its process.
    const std::string filled
        = params.replace("{me}", QString::fromStdString(_me))
              .replace("{friend}", QString::fromStdString(_friend.userIdUtf8()))
              .replace("{stranger}", QString::fromStdString(_stranger.userIdUtf8()))
              .toStdString();
    // Snapshots taken after the language is set and before either call, so the checks at the end
    // cover both the direct and the asynchronous attempt.
    const Json profileBefore = core().call(M::Account::currentUser.name)["data"];
    const Json requestsBefore = core().call(M::Contacts::friendRequests.name)["data"];

    const Json answer = core().call(method.toStdString(), filled);
    // Every row must be refused with code 400, the worded message and null data.
    JSON_COMPARE(answer["code"], 400);
    QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()), text);
    QVERIFY(answer["data"].is_null());

    // The asynchronous answer, which the screens wait for, words it the same.
    const std::string id = core().callAsync(method.toStdString(), filled);
    const std::optional<Json> response = _events.waitForResponse(id);
    QVERIFY(response.has_value());
    QCOMPARE(QString::fromStdString((*response)["result"]["message"].get<std::string>()), text);

    // A refusal changes nothing.
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"], profileBefore);
    JSON_COMPARE(core().call(M::Contacts::friendRequests.name)["data"], requestsBefore);
    // Still 1, so for example the "block oneself" row did not block the friend instead.
    JSON_COMPARE(core().call(M::Contacts::relationshipStatus.name, _friend.userIdUtf8())["data"], 1);
    // Still empty, so the 201-character remark was not stored in part.
    JSON_COMPARE(core().call(M::Contacts::remark.name, _friend.userIdUtf8())["data"], "");
}

void CoreRefusalTextsTest::systemLanguageWordsRefusalsWhenNoneIsChosen()
{
    // No language is chosen, because cleanup removed it. The core must therefore word refusals
    // from this client meta's "zh-Hant-TW". cleanup does not undo this meta; the following test
    // chooses its language explicitly.
    const Json meta = {{"version", "1.0.0"}, {"language", "zh-Hant-TW"}, {"user_agent", "test"},
        {"git_commit", "abc"}, {"os_version", "Linux"}};
    JSON_COMPARE(core().call(M::System::setClientMeta.name, meta.dump())["code"], 0);
    // A request to oneself with an empty message, refused as in the first data row.
    const std::string toMe = Json {{"chat_id", _me}, {"message", ""}}.dump();
    QCOMPARE(
        QString::fromStdString(core().call(M::Contacts::addFriend.name, toMe)["message"].get<std::string>()),
        QString("無法向自己傳送好友邀請。"));
    // The user's own choice comes first.
    chooseLanguage("es");
    QCOMPARE(
        QString::fromStdString(core().call(M::Contacts::addFriend.name, toMe)["message"].get<std::string>()),
        QString("No puedes enviarte una solicitud de amistad a ti mismo."));
}

void CoreRefusalTextsTest::callersMistakeNamesMethodAndKey_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    // Each expected message is the method name from nameOf followed by ": " and a detail naming
    // the key or the rule.
    QTest::addColumn<QString>("message");
    QTest::newRow("missing key") << M::Contacts::addFriend.name
                                 << R"({"message":"hi"})"
                                 << nameOf(M::Contacts::addFriend) + QStringLiteral(R"(: missing key "chat_id")");
    QTest::newRow("key of the wrong type") << M::Contacts::setRemark.name
                                           << R"({"user_id":"x","remark":5})"
                                           << nameOf(M::Contacts::setRemark) + QStringLiteral(R"(: "remark" must be a text)");
    // Status 1 is what an accepted friend reads, yet this method accepts only 0 or 2.
    QTest::newRow("status out of range")
        << M::Contacts::changeRelationshipStatus.name
        << R"({"user_id":"x","status":1})"
        << nameOf(M::Contacts::changeRelationshipStatus) + QStringLiteral(R"(: "status" must be 0 (none) or 2 (blocked))");
    // A whitespace-only text is a caller mistake here, while a blank nickname is a user refusal
    // with worded text.
    QTest::newRow("blank message text")
        << M::Chat::sendText.name
        << R"({"conv_type":"P","chat_id":"x","text":"  ","content_type":"text"})"
        << nameOf(M::Chat::sendText) + QStringLiteral(R"(: "text" must not be empty)");
    // A single space in place of an identifier.
    QTest::newRow("no identifier") << M::Contacts::userInfo.name
                                   << " "
                                   << nameOf(M::Contacts::userInfo) + QStringLiteral(": the user identifier is missing");
}

void CoreRefusalTextsTest::callersMistakeNamesMethodAndKey()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    QFETCH(QString, message);
    // In English whatever the client speaks: no user meets these from a working screen.
    chooseLanguage("ja");
    const Json answer = core().call(method.toStdString(), params.toStdString());
    JSON_COMPARE(answer["code"], 400);
    QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()), message);
}

QUILLMERE_TEST(CoreRefusalTextsTest)
#include "tst_core_wording.moc"
