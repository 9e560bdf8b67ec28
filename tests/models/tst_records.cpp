/*
 * Unit tests for the model records and helpers. They cover the shared JsonRead rules for text and
 * integers, each record's fromJson with accepted and rejected shapes, toJson key order and round
 * trips, and derived values. Those derived values are display names, role labels, localized
 * announcement text, QR payload parsing, middle-ellipsis shortening and per-user asset paths. Most
 * checks are data-driven: a _data slot lists JSON text and expected results, and the matching slot
 * parses and compares. Slots that touch Global set the app support directory and current user, and
 * cleanup clears the user after each test function so sign-in state does not carry over.
 */
#include "TestJson.h"

#include "models/Global.h"
#include "models/AssetPath.h"
#include "models/ContactSelectData.h"
#include "models/Conversation.h"
#include "models/FriendRequest.h"
#include "models/GroupInfo.h"
#include "models/GroupMemberSimpleInfo.h"
#include "models/GroupPageInfo.h"
#include "models/JsonRead.h"
#include "models/MiddleEllipsis.h"
#include "models/QrPayload.h"
#include "models/StartSendChatAssetReq.h"
#include "models/TopNews.h"
#include "models/UpdateChatVideoThumbReq.h"
#include "models/User.h"
#include "models/UserSimpleInfo.h"

#include <QObject>
// moc would expand the test macros and misread the raw JSON literals in them.
#ifndef Q_MOC_RUN
#include <QTest>
#include "TestRegistry.h"
#endif

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls cleanup after each test function, so the user set by assetPath is gone before
    // assetPathNeedsSignedInUser checks the signed-out case.
    void cleanup() { Global::setCurrentUser(std::nullopt); }

    // --- the shared reading rules ---

    void textFormConversion_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << R"("abc")"
                              << "abc";
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("negative integer") << "-7"
                                          << "-7";
        // A value above the int64 range still converts, written as its unsigned digits.
        QTest::newRow("big unsigned") << "18446744073709551615"
                                      << "18446744073709551615";
        QTest::newRow("float keeps its fraction") << "1.5"
                                                  << "1.5";
        // Whole floats keep their .0, so their text stays distinct from an integer's.
        QTest::newRow("whole float keeps .0") << "3.0"
                                              << "3.0";
        // Exponent floats take the JSON library's own number formatting, so 1e20 comes back as
        // 1e+20.
        QTest::newRow("exponent float") << "1e20"
                                        << "1e+20";
        QTest::newRow("true") << "true"
                              << "true";
        QTest::newRow("false") << "false"
                               << "false";
        // Objects become their compact JSON text with members in input order, b before a, not
        // sorted.
        QTest::newRow("object is its JSON text") << R"({"b":1,"a":[2]})"
                                                 << R"({"b":1,"a":[2]})";
        QTest::newRow("list is its JSON text") << R"([1,"x"])"
                                               << R"([1,"x"])";
        // Null yields the caller's default instead of any text.
        QTest::newRow("null is the default") << "null"
                                             << "<default>";
    }
    void textFormConversion()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        // textForm reads a named member of an object, so each value is wrapped under key k.
        Json obj = Json::object();
        obj["k"] = Json::parse(value.toStdString());
        QCOMPARE(JsonRead::textForm(obj, "k", QStringLiteral("<default>")), text);
    }

    void integerRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("integer") << "5" << true;
        QTest::newRow("negative") << "-5" << true;
        // Only JSON integers pass: 1.0 and 1e3 are refused even though their values are whole, and
        // so are quoted numbers and booleans.
        QTest::newRow("1.0") << "1.0" << false;
        QTest::newRow("1e3") << "1e3" << false;
        QTest::newRow("text") << R"("5")" << false;
        QTest::newRow("boolean") << "true" << false;
        // This pair marks the boundary: the int64 maximum is accepted and one above it is refused.
        QTest::newRow("above int64") << "9223372036854775808" << false;
        QTest::newRow("int64 max") << "9223372036854775807" << true;
    }
    void integerRule()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        Json obj = Json::object();
        obj["k"] = Json::parse(value.toStdString());
        // Accepted means the call does not reject; the value read is not checked here.
        QCOMPARE(!rejects([&] { JsonRead::integer(obj, "k"); }), accepted);
    }

    // --- User ---

    void userReading()
    {
        const Json in = J(
            R"({"user_id":"u1","nickname":"Ann","avatar_url":"https:\/\/a","address":"Oslo", "info":"bio","short_link":"s","identity_public_key":123,"prekey_public_key":"pk", "prekey_signature":null,"create_time":1700000000,"update_time":5})");
        const User u = User::fromJson(in);
        QCOMPARE(u.userId, QStringLiteral("u1"));
        // identity_public_key arrives as the number 123 and is read as its text form.
        QCOMPARE(u.identityPublicKey, QStringLiteral("123"));
        // A null prekey_signature gives the empty string.
        QCOMPARE(u.prekeySignature, QString());
        QCOMPARE(u.createTime, 1700000000);
        const Json out = u.toJson();
        // All eleven fields are written in a fixed order. Because the key is written back as text,
        // reading the output yields an equal record.
        QCOMPARE(keysOf(out),
            QStringList({"user_id", "nickname", "avatar_url", "address", "info", "short_link",
                "identity_public_key", "prekey_public_key", "prekey_signature", "create_time",
                "update_time"}));
        QCOMPARE(out["identity_public_key"], Json("123"));
        QCOMPARE(User::fromJson(out), u);
        // An empty object is accepted and gives a default User, so every field may be left out.
        QCOMPARE(User::fromJson(Json::object()), User());
    }

    void userStrictness_data()
    {
        QTest::addColumn<QString>("json");
        // User fields do not all read alike: user_id must be a string, although
        // identity_public_key accepts a number.
        QTest::newRow("user_id as a number") << R"({"user_id":42})";
        QTest::newRow("nickname as a list") << R"({"nickname":[]})";
        // Times must be JSON integers, so 1.0 and quoted numbers are refused.
        QTest::newRow("create_time as a float") << R"({"create_time":1.0})";
        QTest::newRow("update_time as text") << R"({"update_time":"1"})";
        QTest::newRow("short_link as a boolean") << R"({"short_link":false})";
        // Input that is not an object is rejected as a whole.
        QTest::newRow("not an object") << R"([])";
    }
    void userStrictness()
    {
        QFETCH(QString, json);
        const Json in = Json::parse(json.toStdString());
        QVERIFY(rejects([&] { User::fromJson(in); }));
    }

    void userCopyWith()
    {
        const User u = User::fromJson(J(
            R"({"user_id":"u1","nickname":"Ann","avatar_url":"a", "address":"ad","info":"i","identity_public_key":"k","prekey_public_key":"p", "prekey_signature":"s","create_time":1,"update_time":2})"));
        // copyWith takes designated initialisers; any field left out keeps the original's value.
        const User renamed = u.copyWith({.nickname = QStringLiteral("Bea")});
        QCOMPARE(renamed.nickname, QStringLiteral("Bea"));
        User expected = u;
        expected.nickname = QStringLiteral("Bea");
        QCOMPARE(renamed, expected);
        // The explicit empty info overwrites "i", so an empty string counts as a value, not as
        // absence.
        const User all = u.copyWith(
            {.nickname = "n", .avatarUrl = "v", .address = "x", .info = "", .updateTime = 99});
        QCOMPARE(all.avatarUrl, QStringLiteral("v"));
        QCOMPARE(all.info, QString());
        QCOMPARE(all.updateTime, 99);
        // createTime and prekeySignature are not named in the change set and stay as read.
        QCOMPARE(all.createTime, 1);
        QCOMPARE(all.prekeySignature, QStringLiteral("s"));
        // An empty change set gives a record equal to the original.
        QCOMPARE(u.copyWith({}), u);
    }

    void userCreateTimeUnits_data()
    {
        QTest::addColumn<qint64>("createTime");
        QTest::addColumn<qint64>("ms");
        // In these rows only the ten-digit value is taken as seconds and multiplied by 1000, so
        // 1700000000 becomes 1700000000000. Nine- and thirteen-digit values pass through unchanged
        // as milliseconds.
        QTest::newRow("ten digits are seconds") << qint64(1700000000) << qint64(1700000000000);
        QTest::newRow("thirteen digits are ms") << qint64(1700000000000) << qint64(1700000000000);
        QTest::newRow("nine digits are ms") << qint64(999999999) << qint64(999999999);
        QTest::newRow("zero") << qint64(0) << qint64(0);
    }
    void userCreateTimeUnits()
    {
        User u;
        QFETCH(qint64, createTime);
        u.createTime = createTime;
        // QTEST reads the expected value from the ms column of the current row, so that column
        // needs no QFETCH.
        QTEST(u.createTimeMs(), "ms");
    }

    // --- UserSimpleInfo ---

    void userSimpleInfoDisplayName_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        // Tried in order: a non-empty remark, then a non-empty nickname, then the user id.
        QTest::newRow("remark wins") << R"({"user_id":"u","nickname":"N","remark":"R"})"
                                     << "R";
        QTest::newRow("empty remark gives the nickname")
            << R"({"user_id":"u","nickname":"N","remark":""})"
            << "N";
        QTest::newRow("no names give the id") << R"({"user_id":"abc"})"
                                              << "abc";
        QTest::newRow("null nickname gives the id") << R"({"user_id":"abc","nickname":null})"
                                                    << "abc";
        // Ids of up to 17 characters are shown whole. At 18, seven leading and seven trailing
        // characters are kept around three dots, which matches the middleEllipsis rows below.
        QTest::newRow("17-character id is whole") << R"({"user_id":"abcdefghijklmnopq"})"
                                                  << "abcdefghijklmnopq";
        QTest::newRow("18-character id is shortened") << R"({"user_id":"abcdefghijklmnopqr"})"
                                                      << "abcdefg...lmnopqr";
        // A numeric id is read as text, unlike User's user_id.
        QTest::newRow("numeric id reads as text") << R"({"user_id":42})"
                                                  << "42";
    }
    void userSimpleInfoDisplayName()
    {
        QFETCH(QString, json);
        QFETCH(QString, name);
        QCOMPARE(UserSimpleInfo::fromJson(Json::parse(json.toStdString())).displayName(), name);
    }

    void userSimpleInfoNeverFailsAndWrites()
    {
        // Every field is read in text form, so no type is refused: booleans, lists and floats
        // become their JSON text.
        const UserSimpleInfo u = UserSimpleInfo::fromJson(
            J(R"({"user_id":1,"nickname":true,"avatar_url":[1],"remark":2.5})"));
        QCOMPARE(u.nickname, QStringLiteral("true"));
        QCOMPARE(u.avatarUrl, QStringLiteral("[1]"));
        QCOMPARE(u.remark, QStringLiteral("2.5"));
        // All four fields are written, and user_id is a string even though it was read from a
        // number.
        QCOMPARE(keysOf(u.toJson()), QStringList({"user_id", "nickname", "avatar_url", "remark"}));
        QCOMPARE(u.toJson()["user_id"], Json("1"));
    }

    // --- FriendRequest ---

    void friendRequest()
    {
        const FriendRequest r = FriendRequest::fromJson(J(
            R"({"id":3,"chat_id":"u2","sender_id":"u2", "status":"pending","message":"hi","create_time":1700000000000,"update_time":null})"));
        QCOMPARE(r.chatId, QStringLiteral("u2"));
        QCOMPARE(r.status, QStringLiteral("pending"));
        // createTime is kept exactly as given, with no conversion of units.
        QCOMPARE(r.createTime, 1700000000000LL);
        // id must be an integer, update_time an integer or null, and message a string. An unknown
        // key such as other is ignored.
        QVERIFY(rejects([] { FriendRequest::fromJson(J(R"({"id":"3"})")); }));
        QVERIFY(rejects([] { FriendRequest::fromJson(J(R"({"update_time":1.5})")); }));
        QVERIFY(rejects([] { FriendRequest::fromJson(J(R"({"message":7})")); }));
        QVERIFY(!rejects([] { FriendRequest::fromJson(J(R"({"other":7})")); }));
    }

    // --- Conversation ---

    void conversationRoundTrip()
    {
        const Conversation c = Conversation::fromJson(J(
            R"({"chat_id":"g1","conversation_type":"G", "display_name":"Team","unread_count":-1,"update_time":10,"last_message_time":20})"));
        // conversation_type G makes it a group, and unread_count may be negative.
        QVERIFY(c.isGroup());
        QCOMPARE(c.unreadCount, -1);
        // A missing last_message and last_message_id become empty optionals.
        QVERIFY(!c.lastMessage && !c.lastMessageId);
        const Json out = c.toJson();
        // All twelve keys are written even when their fields are empty; empty optionals come out
        // as JSON null.
        QCOMPARE(keysOf(out),
            QStringList({"chat_id", "conversation_type", "display_name", "display_avatar",
                "sender_id", "send_status", "last_message", "last_message_id", "unread_count",
                "is_deleted", "update_time", "last_message_time"}));
        QVERIFY(out["last_message"].is_null());
        QVERIFY(out["last_message_id"].is_null());
        QCOMPARE(out["unread_count"], Json(-1));
        // Reading the written JSON gives back an equal record, nulls included.
        QCOMPARE(Conversation::fromJson(out), c);

        // chat_id accepts a number as text, and last_message_id is written back as an integer, not
        // a string.
        const Conversation p = Conversation::fromJson(J(
            R"({"chat_id":5,"conversation_type":"P", "last_message":"see you","last_message_id":77})"));
        QVERIFY(!p.isGroup());
        QCOMPARE(p.chatId, QStringLiteral("5"));
        QCOMPARE(p.toJson()["last_message"], Json("see you"));
        QCOMPARE(p.toJson()["last_message_id"], Json(77));
    }

    void conversationIntegers()
    {
        // unread_count, last_message_id and is_deleted must all be JSON integers, so a string, a
        // whole float and a boolean are each refused.
        QVERIFY(rejects([] { Conversation::fromJson(J(R"({"unread_count":"3"})")); }));
        QVERIFY(rejects([] { Conversation::fromJson(J(R"({"last_message_id":1.0})")); }));
        QVERIFY(rejects([] { Conversation::fromJson(J(R"({"is_deleted":false})")); }));
        // last_message, by contrast, reads a number as its text.
        QCOMPARE(Conversation::fromJson(J(R"({"last_message":12})")).lastMessage,
            std::optional<QString>(QStringLiteral("12")));
    }

    // --- groups ---

    void groupInfo()
    {
        // server_group_id given as an object and owner_user_id given as a number are both accepted
        // in text form, and a null short_link is allowed.
        const GroupInfo g = GroupInfo::fromJson(J(
            R"({"local_group_id":"g1","name":"N","member_count":3, "status":"active","server_group_id":{"x":1},"owner_user_id":5,"short_link":null, "create_time":17})"));
        QCOMPARE(g.memberCount, 3);
        // slowModeInterval is absent from the input and defaults to 0.
        QCOMPARE(g.slowModeInterval, 0);
        QCOMPARE(g.status, QStringLiteral("active"));
        // member_count must be an integer, status a string and create_time a number, while name
        // reads a number as text.
        QVERIFY(rejects([] { GroupInfo::fromJson(J(R"({"member_count":3.0})")); }));
        QVERIFY(rejects([] { GroupInfo::fromJson(J(R"({"status":1})")); }));
        QVERIFY(rejects([] { GroupInfo::fromJson(J(R"({"create_time":"x"})")); }));
        QCOMPARE(GroupInfo::fromJson(J(R"({"name":12})")).name, QStringLiteral("12"));
    }

    void groupSimpleInfo()
    {
        const Json in = J(
            R"({"server_group_id":"s","local_group_id":"l","name":"n","avatar":"a", "description":"d","member_count":2,"owner_user_id":"o"})");
        const GroupSimpleInfo g = GroupSimpleInfo::fromJson(in);
        // With every field present, writing gives back exactly the input.
        QCOMPARE(g.toJson(), in);
        // A default record still writes all seven keys in a fixed order.
        QCOMPARE(keysOf(GroupSimpleInfo().toJson()),
            QStringList({"server_group_id", "local_group_id", "name", "avatar", "description",
                "member_count", "owner_user_id"}));
        // Unlike GroupInfo, this record refuses a number for name.
        QVERIFY(rejects([] { GroupSimpleInfo::fromJson(J(R"({"name":1})")); }));
    }

    void groupMember_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("roleLabel");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("admin");
        // No role counts as a plain member with an empty label. The display name is group_nickname
        // when set and the nickname otherwise, so the owner row shows G rather than N.
        QTest::newRow("no role is a plain member") << R"({"nickname":"N"})"
                                                   << "N"
                                                   << "" << false << false;
        QTest::newRow("owner") << R"({"nickname":"N","role":"owner","group_nickname":"G"})"
                               << "G"
                               << "群主" << true << false;
        QTest::newRow("admin") << R"({"role":"admin"})"
                               << ""
                               << "管理员" << false << true;
        // Unknown and null roles get no label and neither flag.
        QTest::newRow("unknown role") << R"({"role":"guest"})"
                                      << ""
                                      << "" << false << false;
        QTest::newRow("null role is a member") << R"({"role":null})"
                                               << ""
                                               << "" << false << false;
        // Empty names give an empty display name; nothing falls back to the user id.
        QTest::newRow("empty names give empty") << R"({"nickname":"","group_nickname":""})"
                                                << ""
                                                << "" << false << false;
    }
    void groupMember()
    {
        QFETCH(QString, json);
        const GroupMemberSimpleInfo m
            = GroupMemberSimpleInfo::fromJson(Json::parse(json.toStdString()));
        // QTEST looks up each expected value in the current row by column name.
        QTEST(m.displayName(), "displayName");
        QTEST(m.roleLabel(), "roleLabel");
        QTEST(m.isOwner(), "owner");
        QTEST(m.isAdmin(), "admin");
    }

    void groupMemberWriter()
    {
        const GroupMemberSimpleInfo m = GroupMemberSimpleInfo::fromJson(J(R"({"user_id":9})"));
        // Fields missing from the input are written as empty strings with role member, and user_id
        // comes out as text.
        QCOMPARE(m.toJson(),
            J(R"({"user_id":"9","nickname":"","avatar_url":"","group_nickname":"","role":"member"})"));
    }

    void groupPage_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("canManage");
        // Missing or null group_info and my_member_info give empty parts, and an empty membership
        // cannot manage.
        QTest::newRow("no membership is a member")
            << R"({"group_info":{"name":"g"}})" << true << false;
        QTest::newRow("null parts are empty")
            << R"({"group_info":null,"my_member_info":null})" << true << false;
        // Owner and admin can manage; the extra status key is accepted.
        QTest::newRow("owner manages")
            << R"({"my_member_info":{"role":"owner","status":"joined"}})" << true << true;
        QTest::newRow("admin manages") << R"({"my_member_info":{"role":"admin"}})" << true << true;
        // A part of the wrong JSON type, or a wrongly typed field nested inside one, rejects the
        // whole page.
        QTest::newRow("group_info as text fails") << R"({"group_info":"x"})" << false << false;
        QTest::newRow("my_member_info as a list fails")
            << R"({"my_member_info":[]})" << false << false;
        QTest::newRow("role as a number fails")
            << R"({"my_member_info":{"role":1}})" << false << false;
        QTest::newRow("count as a float fails")
            << R"({"pending_request_count":1.5})" << false << false;
    }
    void groupPage()
    {
        QFETCH(QString, json);
        QFETCH(bool, accepted);
        QFETCH(bool, canManage);
        const Json in = Json::parse(json.toStdString());
        // A rejected row only checks for the rejection, since there is no record to inspect.
        if (!accepted) {
            QVERIFY(rejects([&] { GroupPageInfo::fromJson(in); }));
            return;
        }
        const GroupPageInfo p = GroupPageInfo::fromJson(in);
        QCOMPARE(p.myMemberInfo.canManage(), canManage);
        // isOwner is checked against the role text on every accepted row, not only on owner rows.
        QCOMPARE(p.myMemberInfo.isOwner(), p.myMemberInfo.role == QLatin1String("owner"));
    }

    // --- contact selection ---

    void contactSelectData()
    {
        const ContactSelectData d = ContactSelectData::fromJson(J(
            R"({ "recent_contacts":[{"user_id":"a"}],"all_friends":[{"user_id":"b"},{"user_id":"c"}]})"));
        // A missing groups list reads as empty.
        QCOMPARE(d.recentContacts.size(), 1);
        QCOMPARE(d.allFriends.size(), 2);
        QVERIFY(d.groups.isEmpty());
        const Json out = d.toJson();
        // All three lists are written, with groups as an empty array rather than null or absent.
        QCOMPARE(keysOf(out), QStringList({"recent_contacts", "all_friends", "groups"}));
        QCOMPARE(out["groups"], Json::array());
        QCOMPARE(ContactSelectData::fromJson(out), d);
        // Each list must be an array of objects whose fields read correctly; a null groups is
        // accepted and reads as empty.
        QVERIFY(rejects([] { ContactSelectData::fromJson(J(R"({"groups":{}})")); }));
        QVERIFY(rejects([] { ContactSelectData::fromJson(J(R"({"all_friends":["a"]})")); }));
        QVERIFY(rejects([] { ContactSelectData::fromJson(J(R"({"groups":[{"name":5}]})")); }));
        QVERIFY(ContactSelectData::fromJson(J(R"({"groups":null})")).groups.isEmpty());
    }

    // --- announcements ---

    void topNewsReading()
    {
        const TopNews n = TopNews::fromJson(J(
            R"({"messages":{"zh":"中","en":"E"},"key":"k1", "priority":1.5,"startTime":null,"endTime":"2030"})"));
        // closeDays defaults to 3 when absent, while an explicit 0 is kept as 0.
        QCOMPARE(n.closeDays, 3);
        // With no urls key the optional stays empty.
        QVERIFY(!n.urls);
        QCOMPARE(n.key, QStringLiteral("k1"));
        // Message and url maps must hold strings, and null is refused too. closeDays must be an
        // integer, priority a number, and startTime cannot be a number.
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"messages":{"en":1}})")); }));
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"messages":["x"]})")); }));
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"urls":{"en":null}})")); }));
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"closeDays":3.0})")); }));
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"priority":"high"})")); }));
        QVERIFY(rejects([] { TopNews::fromJson(J(R"({"startTime":5})")); }));
        QCOMPARE(TopNews::fromJson(J(R"({"closeDays":0})")).closeDays, 0);
    }

    void topNewsMessage_data()
    {
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        // Lookup order: the exact tag, then the tag's language (zh for zh_TW), then en, then the
        // first entry in input order.
        QTest::newRow("exact tag") << R"({"en":"E","zh_TW":"T"})"
                                   << "zh_TW"
                                   << "T";
        QTest::newRow("language of the tag") << R"({"zh":"Z","en":"E"})"
                                             << "zh_TW"
                                             << "Z";
        // A match is taken even when its text is empty; message lookup does not skip blanks.
        QTest::newRow("empty text under the tag is taken") << R"({"zh_TW":"","en":"E"})"
                                                           << "zh_TW"
                                                           << "";
        QTest::newRow("english fallback") << R"({"ja":"J","en":"E"})"
                                          << "ko"
                                          << "E";
        // Input order decides, not key order, so zz is chosen before aa.
        QTest::newRow("first in JSON order") << R"({"ja":"J","es":"S"})"
                                             << "ko"
                                             << "J";
        QTest::newRow("first in JSON order, not sorted") << R"({"zz":"Z","aa":"A"})"
                                                         << "ko"
                                                         << "Z";
        // An empty map gives empty text.
        QTest::newRow("empty map") << R"({})"
                                   << "en"
                                   << "";
    }
    void topNewsMessage()
    {
        QFETCH(QString, messages);
        QFETCH(QString, tag);
        Json in = Json::object();
        in["messages"] = Json::parse(messages.toStdString());
        QTEST(TopNews::fromJson(in).localizedMessage(tag), "text");
    }

    void topNewsUrl_data()
    {
        QTest::addColumn<QString>("urls"); // "<absent>" for none
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("url"); // "<none>" for nothing
        // Unlike messages, a missing or empty urls map yields no URL, and empty links are skipped
        // at each step of the lookup.
        QTest::newRow("no urls give nothing") << "<absent>"
                                              << "en"
                                              << "<none>";
        QTest::newRow("empty urls give nothing") << R"({})"
                                                 << "en"
                                                 << "<none>";
        QTest::newRow("exact tag") << R"({"zh_TW":"t","en":"e"})"
                                   << "zh_TW"
                                   << "t";
        // The zh_TW link is empty and there is no zh entry, so lookup falls through to en.
        QTest::newRow("empty link under the tag is skipped") << R"({"zh_TW":"","en":"e"})"
                                                             << "zh_TW"
                                                             << "e";
        QTest::newRow("language") << R"({"en":"e","zh":"z"})"
                                  << "zh_TW"
                                  << "z";
        QTest::newRow("english for another tag") << R"({"ja":"j","en":"e"})"
                                                 << "ko"
                                                 << "e";
        // The last step picks the first non-empty entry in input order, passing over the empty zz.
        QTest::newRow("first non-empty in order") << R"({"zz":"","ja":"j","aa":"a"})"
                                                  << "ko"
                                                  << "j";
        // An empty en under an en tag falls through to ja.
        QTest::newRow("english tag with empty en") << R"({"en":"","ja":"j"})"
                                                   << "en"
                                                   << "j";
        // When every link is empty, an empty string comes back rather than no URL.
        QTest::newRow("all empty give the empty text") << R"({"en":"","ja":""})"
                                                       << "ko"
                                                       << "";
    }
    void topNewsUrl()
    {
        QFETCH(QString, urls);
        QFETCH(QString, tag);
        Json in = Json::object();
        if (urls != QLatin1String("<absent>"))
            in["urls"] = Json::parse(urls.toStdString());
        QTEST(TopNews::fromJson(in).localizedUrl(tag).value_or(QStringLiteral("<none>")), "url");
    }

    // --- QR payloads ---

    void qrParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind"); // "user", "group" or "none"
        QTest::addColumn<QString>("userId");
        // A user payload needs type user and a non-empty user_id, which may be given as a number.
        QTest::newRow("user") << R"({"type":"user","user_id":"u1"})"
                              << "user"
                              << "u1";
        QTest::newRow("numeric user id") << R"({"type":"user","user_id":77})"
                                         << "user"
                                         << "77";
        // A user-typed payload with an empty id yields nothing; it does not fall back to a group
        // invite even though the group keys are present.
        QTest::newRow("user with empty id is nothing, even with group keys")
            << R"({"type":"user","user_id":"","link_id":"l","server_group_id":"s"})"
            << "none"
            << "";
        QTest::newRow("user without id") << R"({"type":"user"})"
                                         << "none"
                                         << "";
        // In these rows, an object counts as a group invite when it has server_group_id, whatever
        // its type, a null link_id or extra keys. link_id on its own is not enough.
        QTest::newRow("group with null link id")
            << R"({"link_id":null, "server_group_id":"s9","extra":[1]})"
            << "group"
            << "";
        QTest::newRow("only link_id") << R"({"link_id":"l"})"
                                      << "none"
                                      << "";
        // Arrays, plain words, links and the empty string all give no payload.
        QTest::newRow("array") << R"([{"type":"user","user_id":"u"}])"
                               << "none"
                               << "";
        QTest::newRow("plain word") << "hello"
                                    << "none"
                                    << "";
        QTest::newRow("link") << "https://example.org/join?p=abc"
                              << "none"
                              << "";
        QTest::newRow("empty") << ""
                               << "none"
                               << "";
        QTest::newRow("other type with group keys")
            << R"({"type":"group","link_id":"l","server_group_id":"s"})"
            << "group"
            << "";
    }
    void qrParse()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, userId);
        const auto p = parseQrPayload(text);
        if (kind == QLatin1String("none")) {
            QVERIFY(!p);
        } else if (kind == QLatin1String("user")) {
            QVERIFY(p && std::holds_alternative<UserQrPayload>(*p));
            QCOMPARE(std::get<UserQrPayload>(*p).userId, userId);
        } else {
            QVERIFY(p && std::holds_alternative<GroupInviteQrPayload>(*p));
            QCOMPARE(std::get<GroupInviteQrPayload>(*p).rawJson(), text); // byte for byte
            // toQrText also returns the raw text, so re-encoding an invite keeps its original
            // bytes.
            QCOMPARE(std::get<GroupInviteQrPayload>(*p).toQrText(), text);
        }
    }

    void userQrTextRoundTrips()
    {
        // The quotes in the id check that toQrText escapes it as JSON and that parsing undoes the
        // escaping.
        const UserQrPayload u {QStringLiteral("user-\"1\"")};
        QCOMPARE(
            u.toQrText(), QStringLiteral("{\"type\":\"user\",\"user_id\":\"user-\\\"1\\\"\"}"));
        const auto back = parseQrPayload(u.toQrText());
        QVERIFY(back && std::holds_alternative<UserQrPayload>(*back));
        QCOMPARE(std::get<UserQrPayload>(*back), u);
    }

    void groupInviteFromRaw()
    {
        // fromRaw keeps the given text and needs only a JSON object, so an object with just
        // link_id is accepted here though parseQrPayload does not treat it as an invite. Arrays
        // and non-JSON text are rejected.
        QCOMPARE(GroupInviteQrPayload::fromRaw(R"({"link_id":"l"})").rawJson(),
            QStringLiteral(R"({"link_id":"l"})"));
        QVERIFY(rejects([] { GroupInviteQrPayload::fromRaw("[1]"); }));
        QVERIFY(rejects([] { GroupInviteQrPayload::fromRaw("nope"); }));
    }

    // --- request records ---

    void startSendChatAssetReq()
    {
        StartSendChatAssetReq voice;
        voice.convType = "G";
        voice.chatId = "g1";
        voice.filePath = "/tmp/v.m4a";
        voice.contentType = "voice";
        voice.duration = 7;
        voice.effect = "robot";
        const Json out = voice.toJson();
        // Keys come in a fixed order, and original is written even though it was never set.
        QCOMPARE(keysOf(out),
            QStringList({"conv_type", "chat_id", "file_path", "content_type", "original",
                "duration", "effect"}));
        // duration stays an integer, effect a string and original a boolean; none of them is
        // turned into text.
        QVERIFY(out["duration"].is_number_integer());
        QVERIFY(out["effect"].is_string());
        QVERIFY(out["original"].is_boolean());
        // toText is the compact form with no spaces, in the same key order.
        QCOMPARE(voice.toText(),
            QStringLiteral(
                R"({"conv_type":"G","chat_id":"g1","file_path":"/tmp/v.m4a",)"
                R"("content_type":"voice","original":false,"duration":7,"effect":"robot"})"));
        // Only original is checked for the image request; every other field keeps its default.
        StartSendChatAssetReq image;
        image.contentType = "image";
        image.original = true;
        QCOMPARE(image.toJson()["original"], Json(true));
    }

    void updateChatVideoThumbReq()
    {
        const auto r
            = UpdateChatVideoThumbReq::fromJson(J(R"({"sender_id":"s","file_path":"/f"})"));
        // A missing client_message_id reads as empty and is written back as an empty string
        // between the other two keys.
        QCOMPARE(r.clientMessageId, QString());
        QCOMPARE(r.toJson(), J(R"({"sender_id":"s","client_message_id":"","file_path":"/f"})"));
        QCOMPARE(keysOf(r.toJson()), QStringList({"sender_id", "client_message_id", "file_path"}));
        // file_path must be a string, and the input must be an object.
        QVERIFY(rejects([] { UpdateChatVideoThumbReq::fromJson(J(R"({"file_path":1})")); }));
        QVERIFY(rejects([] { UpdateChatVideoThumbReq::fromJson(J("[]")); }));
    }

    // --- helpers ---

    void middleEllipsis_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<QString>("shortened");
        // Lengths are counted in grapheme clusters. In these rows 17 clusters stay whole and 18
        // are cut whatever leading and trailing are, so 18 characters with 8 and 8 give a
        // 19-character result, longer than the input.
        QTest::newRow("17 stays") << "abcdefghijklmnopq" << 7 << 7 << "abcdefghijklmnopq";
        QTest::newRow("18 shortens") << "abcdefghijklmnopqr" << 7 << 7 << "abcdefg...lmnopqr";
        QTest::newRow("18 with 8 and 8 grows")
            << "abcdefghijklmnopqr" << 8 << 8 << "abcdefgh...klmnopqr";
        QTest::newRow("empty") << "" << 7 << 7 << "";
        // A family emoji is several code points joined into one grapheme cluster, so it counts
        // once.
        const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
        QTest::newRow("17 family emoji count once each")
            << family.repeated(17) << 7 << 7 << family.repeated(17);
        QTest::newRow("18 family emoji keep whole clusters") << family.repeated(
            18) << 7 << 7 << family.repeated(7) + QStringLiteral("...") + family.repeated(7);
        // A flag is one cluster. Nine flags plus nine letters make 18 clusters, cut to 2 flags,
        // three dots and the last 3 letters.
        const QString flag = QString::fromUtf8("🇳🇴");
        QTest::newRow("flags") << flag.repeated(9) + QStringLiteral("abcdefghi") << 2 << 3
                               << flag.repeated(2) + QStringLiteral("...ghi");
        // An e followed by a combining accent is one cluster, so no cut separates a mark from its
        // base.
        QTest::newRow("combining marks") << QString::fromUtf8("e\u0301").repeated(18) << 1 << 1
                                         << QString::fromUtf8("e\u0301...e\u0301");
    }
    void middleEllipsis()
    {
        QFETCH(QString, text);
        QFETCH(int, leading);
        QFETCH(int, trailing);
        QTEST(::middleEllipsis(text, leading, trailing), "shortened");
    }

    void assetPath_data()
    {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("path");
        // Expected base for root /srv/app/ and user me. The prod segment is part of every expected
        // path.
        const QString files = QStringLiteral("/srv/app/prod/users/me/files/");
        // Ids of four or more characters are sharded by their first two character pairs, so
        // abcdef01 goes under ab/cd/.
        QTest::newRow("sharded") << "abcdef01" << files + "ab/cd/abcdef01";
        QTest::newRow("four characters") << "abcd" << files + "ab/cd/abcd";
        // Three characters are too few to shard, so the id sits directly in the files directory.
        QTest::newRow("three characters go straight in") << "abc" << files + "abc";
        // Dots, dashes and underscores are allowed and can end up in shard names, as in a./b-/.
        QTest::newRow("dots, dashes and underscores")
            << "a.b-c_d.jpg" << files + "a./b-/a.b-c_d.jpg";
        // Each bad id gives an empty path instead of an error. The rows cover empty ids, dot
        // segments, separators, absolute paths, spaces, NUL, non-ASCII characters and a leading
        // tilde.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("parent") << ".."
                                << "";
        QTest::newRow("traversal") << "../../../etc/passwd"
                                   << "";
        QTest::newRow("embedded dot-dot") << "ab..cd"
                                          << "";
        QTest::newRow("single dot") << "."
                                    << "";
        QTest::newRow("slash") << "ab/cdef"
                               << "";
        QTest::newRow("backslash") << "ab\\cdef"
                                   << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
        QTest::newRow("space") << "ab cd"
                               << "";
        QTest::newRow("nul") << QString(QChar(0)) + "abcd"
                             << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("abcdé") << "";
        QTest::newRow("home") << "~root"
                              << "";
    }
    void assetPath()
    {
        QFETCH(QString, fileId);
        QFETCH(QString, path);
        // The explicit root ends in a slash while appSupportDir below does not, and both must give
        // the same path.
        QCOMPARE(
            AssetPath::localFilePath(QStringLiteral("/srv/app/"), QStringLiteral("me"), fileId),
            path);
        Global::appSupportDir = QStringLiteral("/srv/app");
        User me;
        me.userId = QStringLiteral("me");
        Global::setCurrentUser(me);
        // The current-user form takes its root from Global::appSupportDir and the user id from the
        // signed-in user.
        QCOMPARE(AssetPath::localFilePathForCurrentUser(fileId), path);
    }

    void assetPathNeedsSignedInUser()
    {
        Global::appSupportDir = QStringLiteral("/srv/app");
        // cleanup has cleared the current user, so no path is built.
        QCOMPARE(AssetPath::localFilePathForCurrentUser("abcdef"), QString());
        Global::setCurrentUser(User {}); // signed in with an empty identifier
        // An empty user id is treated like no user, so no path is built under an empty user
        // directory.
        QCOMPARE(AssetPath::localFilePathForCurrentUser("abcdef"), QString());
    }
};

QUILLMERE_TEST(TestRecords)
#include "tst_records.moc"
