// Invitation links: decoding their invitation, and the join preview that reads it and applies
// with it, through its state and its view.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "groups/InviteLinkText.h"
#include "groups/JoinGroupPreviewPageState.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The invitation as a core writes it: keys in its order, and a blank after a colon that a
// re-encoding would drop.
const QString kInvitation = QStringLiteral(
    R"({"link_id":"l1","server_group_id":"g1", "link_type":"approval","group_name":"Chess ♞ club","group_avatar":""})");

// Encodes the UTF-8 bytes of text as base64url, with '-' and '_' in place of '+' and '/'. When
// unpadded, the trailing '=' are left off. For "{}", the bytes 0x7B 0x7D give "e30=" padded and
// "e30" unpadded.
QString b64(const QString &text, bool padded)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(text.toUtf8().toBase64(options));
}

} // namespace

// fake answers every request during the whole test case, and applyAnswer decides what it returns
// for applyToJoin.
class TestJoinPreview : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The fake's lambda reads this at request time, so a test can change the answer between two
    // joinGroup calls.
    Json applyAnswer;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // The lambda captures this rather than the current answer, so each applyToJoin request
        // returns whatever applyAnswer holds at that moment.
        fake.async.insert(nameOf(M::Groups::applyToJoin),
            [this](const QString &) { return applyAnswer; });
    }
    // fake is a member of this object, so the global handler is cleared before the object goes
    // away.
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        // Runs before each test function. It empties the recorded calls so callsOf counts only the
        // current test's requests, and restores a successful answer.
        fake.calls.clear();
        applyAnswer = ScreenFake::ok();
    }

    // Each row pairs a text with what resolveLinkJson must return. The p parameter wins over data
    // wherever it stands in the query, an empty p falls back to data, and a bare JSON text only
    // loses its surrounding blanks. Anything that does not decode comes back trimmed but otherwise
    // as given.
    void resolvesTheInvitation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The é takes two UTF-8 bytes, so this JSON is 16 bytes. Since 16 = 3·5 + 1, its base64
        // ends in two padding characters, which the unpadded row drops.
        const QString json = QStringLiteral(R"({"a":1,"b":"é"})");
        // 2 bytes of padding needed: the unpadded value must still decode.
        QVERIFY(b64(json, true).endsWith(QLatin1Char('=')));
        QTest::newRow("padded p") << "quillMere://join?p=" + b64(json, true) << json;
        QTest::newRow("unpadded p") << "quillMere://join?p=" + b64(json, false) << json;
        // data decodes to "{}" here, yet the expected result is json, so p is used even though
        // data comes first.
        QTest::newRow("p before data")
            << "quillMere://join?data=" + b64(QStringLiteral("{}"), false) + "&p=" + b64(json, false)
            << json;
        QTest::newRow("empty p, data") << "quillMere://join?p=&data=" + b64(json, false) << json;
        QTest::newRow("json with blanks before") << "  \n " + json + " " << json;
        QTest::newRow("no parameter") << " quillMere://join " << "quillMere://join";
        // '+' and '/' belong to standard base64, not to the base64url alphabet. The expected
        // result is the text unchanged, not a decoding by the other alphabet.
        QTest::newRow("not base64url") << "quillMere://join?p=a+b/c" << "quillMere://join?p=a+b/c";
        // The bytes decode fine as base64url, but 0xFF and 0xFE are not valid UTF-8. The expected
        // result is therefore the original link, not a decoded string.
        QTest::newRow("not utf-8") << "quillMere://join?p=" + QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64(QByteArray::Base64UrlEncoding))
                                   << "quillMere://join?p=" + QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64(QByteArray::Base64UrlEncoding));
        QTest::newRow("plain word") << "hello" << "hello";
    }
    void resolvesTheInvitation()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(InviteLinkText::resolveLinkJson(text), expected);
    }

    // Only link_type "approval" sets approval; a missing type or any other word counts as open. A
    // missing name gets the fallback text in the row, and a number name is shown as its digits. An
    // array, an object with no keys, or broken JSON is invalid, while an object holding only
    // link_type is valid.
    void linkTypeDecidesTheTexts_data()
    {
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("approval");
        QTest::addColumn<QString>("name");
        QTest::newRow("approval") << kInvitation << true << true << QStringLiteral("Chess ♞ club");
        QTest::newRow("no type is open") << R"({"group_name":"G"})" << true << false << "G";
        QTest::newRow("other word is open") << R"({"link_type":"closed","group_name":"G"})" << true
                                            << false << "G";
        QTest::newRow("no name") << R"({"link_type":"open"})" << true << false << "未知群组";
        QTest::newRow("number name") << R"({"group_name":42})" << true << false << "42";
        // The expected name drops U+202E and is wrapped in U+2068 and U+2069 (first strong isolate
        // and pop directional isolate), so the name's direction stays inside it.
        QTest::newRow("name with an override") << R"({"group_name":"G\u202Ezyx"})" << true << false
                                               << QStringLiteral("\u2068Gzyx\u2069");
        QTest::newRow("array") << R"([{"group_name":"G"}])" << false << false << "";
        QTest::newRow("empty object") << "{}" << false << false << "";
        QTest::newRow("broken json") << R"({"group_name":)" << false << false << "";
    }
    void linkTypeDecidesTheTexts()
    {
        QFETCH(QString, invitation);
        QFETCH(bool, valid);
        QFETCH(bool, approval);
        QFETCH(QString, name);
        JoinGroupPreviewPageState s;
        // Each row is sent as an unpadded p link. The second setLinkText below is plain JSON that
        // would be valid on its own.
        s.setLinkText(QStringLiteral("quillMere://join?p=") + b64(invitation, false));
        QCOMPARE(s.valid(), valid);
        QCOMPARE(s.approval(), approval);
        // The name is only checked for valid rows, since the invalid rows expect none.
        if (valid)
            QCOMPARE(s.groupName(), name);
        // Resolved once: a later text changes nothing.
        s.setLinkText(QStringLiteral("{\"group_name\":\"Other\"}"));
        QCOMPARE(s.valid(), valid);
    }

    void appliesWithTheTextAsResolved()
    {
        JoinGroupPreviewPageState s;
        s.setLinkText(QStringLiteral("quillMere://join?p=") + b64(kInvitation, false));
        // The spy is made before joinGroup, so an answer that arrives quickly is still caught.
        QSignalSpy answered(&s, &JoinGroupPreviewPageState::answered);
        s.joinGroup();
        s.joinGroup(); // already joining: no second request
        QVERIFY(s.joining());
        // wait runs the event loop for up to 1 s, which lets the fake's asynchronous answer reach
        // the state.
        QVERIFY(answered.wait(1000));
        QVERIFY(s.done());
        QVERIFY(!s.joining());
        // Each entry is the parameter text of one recorded request. Parsing it shows exactly what
        // link_json carried.
        const QStringList sent = fake.callsOf(M::Groups::applyToJoin);
        QCOMPARE(sent.size(), 1);
        // Byte for byte: the blank and the key order survive.
        Json params = Json::parse(sent.first().toStdString());
        QCOMPARE(QString::fromStdString(params["link_json"].get<std::string>()), kInvitation);
        s.joinGroup(); // done: nothing more
        QCOMPARE(fake.callsOf(M::Groups::applyToJoin).size(), 1);
    }

    void refusalOffersTheButtonAgain()
    {
        // A 400 refusal must leave done false and joining false, so joinGroup works again. The
        // second attempt succeeds once applyAnswer is changed back to ok.
        applyAnswer = ScreenFake::fail(400, "This invitation has expired.");
        JoinGroupPreviewPageState s;
        // Plain JSON with no link around it, which resolveLinkJson passes through as shown in its
        // rows.
        s.setLinkText(kInvitation);
        QSignalSpy answered(&s, &JoinGroupPreviewPageState::answered);
        s.joinGroup();
        QVERIFY(answered.wait(1000));
        QVERIFY(!s.done());
        QVERIFY(!s.joining());
        applyAnswer = ScreenFake::ok();
        s.joinGroup();
        QVERIFY(answered.wait(1000));
        QVERIFY(s.done());
    }

    void viewShowsPreviewThenDone()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // A padded link this time. Base64url output and '=' contain no quote or backslash, so it
        // fits inside the QML string literal.
        const QString link = QStringLiteral("quillMere://join?p=") + b64(kInvitation, true);
        engine.loadData(pageWindowQml(QStringLiteral("JoinGroupPreviewPage { linkText: \"%1\" }").arg(link)));
        // value(0) is null when loading failed, so the QVERIFY below reports that instead of
        // dereferencing null.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *name = nullptr;
        // The page fills in after loading, so QTRY_VERIFY polls. The doubled parentheses make the
        // assignment an intended condition.
        QTRY_VERIFY((name = findVisible(window->contentItem(), QStringLiteral("previewGroupName"))));
        QCOMPARE(name->property("text").toString(), QStringLiteral("Chess ♞ club"));
        // No picture: the avatar draws the group's initial, as every other avatar does.
        QQuickItem *avatar = findVisible(window->contentItem(), QStringLiteral("previewAvatar"));
        QVERIFY(avatar);
        QQuickItem *initial = nullptr;
        QTRY_VERIFY((initial = findVisible(avatar, QStringLiteral("avatarInitial"))));
        // "C" is the first character of the group name "Chess ♞ club".
        QCOMPARE(initial->property("text").toString(), QStringLiteral("C"));
        // A non-zero size shows the initial was actually laid out, not only created.
        QVERIFY(initial->width() > 0 && initial->height() > 0);
        // Taken before the click, so the pictures show the preview rather than the done view.
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("join-preview"));
        QCOMPARE(findVisible(window->contentItem(), QStringLiteral("linkTypeBadgeText"))->property("text").toString(),
            QStringLiteral("Admin approval required"));
        QQuickItem *join = findVisible(window->contentItem(), QStringLiteral("joinButton"));
        QVERIFY(join);
        QCOMPARE(join->property("text").toString(), QStringLiteral("Apply to Join"));
        // init reset the answer to ok, so the click leads to the done view, which replaces the
        // join button.
        click(window, join);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("doneView")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("joinButton")));
        QCOMPARE(findVisible(window->contentItem(), QStringLiteral("doneText"))->property("text").toString(),
            QStringLiteral("Application submitted, awaiting admin approval"));
        window->close();
        // The window is deleted while engine is still alive, before it leaves scope.
        delete window;
    }

    void viewOfAnInvalidTextOffersNothing()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // No arg() is called on this string, so "%%%" reaches the page literally. These are not
        // base64url characters, which makes the invitation invalid.
        engine.loadData(pageWindowQml(QStringLiteral("JoinGroupPreviewPage { linkText: \"quillMere://join?p=%%%\" }")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("invalidInvitation")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("joinButton")));
        window->close();
        delete window;
    }
};

QUILLMERE_TEST(TestJoinPreview)
#include "tst_joinpreview.moc"
