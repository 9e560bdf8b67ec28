/*
 * Tests ShareReceivePageState, which takes shared texts, URLs and files and sends each one to
 * every selected private chat and group. A ScreenFake answers the async send-text, send-asset and
 * link-preview calls from per-test fields, so each test can make one chat or one request fail. The
 * tests then read back the recorded calls, parsing their JSON parameters to check order and
 * content. They cover splitting and validating incoming items, the selection and send label,
 * fan-out with optional link previews, retrying only the undelivered pairs, files sent before
 * texts, stopping when the state is destroyed, and a QML run in two languages and two themes that
 * checks the failure toast.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "models/StartSendChatAssetReq.h"
#include "chatlist/ShareReceivePageState.h"
#include "theme/Theme.h"
#include "ui/Toast.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Wraps a literal as a text-kind shared item.
SharedItem text(const char *s)
{
    return {SharedItem::Kind::text, QString::fromUtf8(s)};
}

// A recorded call reads "async <method> <json>"; skipping the method name plus 7 characters
// ("async " and the space after the name) leaves the JSON parameters.
Json parsed(const QString &call, const QString &method)
{
    return Json::parse(call.mid(method.size() + 7).toStdString());
}

} // namespace

class TestShareReceive : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Holds the files that must exist on disk for file sends; removed with the test object.
    QTemporaryDir dir;
    // Answer to every link-preview request; init reinstalls the handler that returns it.
    Json previewReply;
    bool answerPreview = true;
    // Chat ids with no entry are answered with ScreenFake::ok(), a success.
    QHash<QString, Json> sendReplies; // chat id -> answer of net.sendPlainTextChat
    // Answer to every sendAsset call; init resets it to success.
    Json assetReply;

    // The trailing space keeps a method whose name is a prefix of another from matching that
    // other's calls.
    QStringList callsOf(const QString &method) const
    {
        return fake.calls.filter(QStringLiteral("async ") + method + QLatin1Char(' '));
    }
    QList<Json> paramsOf(const QString &method) const
    {
        QList<Json> out;
        for (const QString &c : callsOf(method))
            out << parsed(c, method);
        return out;
    }
    // Returns an empty string if the file cannot be opened; otherwise it writes a few bytes so the
    // file exists and is not empty.
    QString writeFile(const QString &name)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("content");
        return f.fileName();
    }
    // Runs one send to its end; its outcome.
    bool sendAndWait(ShareReceivePageState &s)
    {
        // The spy is in place before doSend, so a finished signal is not missed. The result is
        // false when no send started, when none finished within 5 s, or when finished carried
        // false.
        QSignalSpy done(&s, &ShareReceivePageState::finished);
        s.doSend();
        if (!s.sending() || !done.wait(5000))
            return false;
        return done[0][0].toBool();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QQuickStyle::setStyle(QStringLiteral("Material"));
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // Set to 0.01 so the time-out rows end quickly; cleanupTestCase sets it back to 1.0.
        HandlerAsync::setTimeoutScale(0.01);
        // The reply is chosen by the request's chat_id, so one target can fail while the others
        // succeed.
        fake.async.insert(nameOf(M::Chat::sendText), [this](const QString &p) {
            const Json params = Json::parse(p.toStdString());
            return sendReplies.value(
                QString::fromStdString(params["chat_id"].get<std::string>()), ScreenFake::ok());
        });
        fake.async.insert(
            nameOf(M::Chat::sendAsset), [this](const QString &) { return assetReply; });
    }
    void cleanupTestCase()
    {
        HandlerAsync::setTimeoutScale(1.0);
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        // Clears stored settings such as the link-preview switch so one test's setting does not
        // reach the next.
        fake.kv.clear();
        sendReplies.clear();
        assetReply = ScreenFake::ok();
        answerPreview = true;
        previewReply = ScreenFake::ok(
            Json::object({{"url", "https://a.org"}, {"title", "A"}, {"description", ""}}));
        // Reinstalled before each test because the time-out row of linkPreview removes it.
        fake.async.insert(nameOf(M::Media::fetchLinkPreview),
            [this](const QString &) { return previewReply; });
    }

    void itemsSplitIntoTextsAndFilesAndAllCount()
    {
        ShareReceivePageState s;
        // The upper-case extension still makes kindOfFile report an image.
        const QString photo = writeFile(QStringLiteral("p.JPG"));
        s.setProperty("sharedFiles",
            SharedMedia::toVariantList({text("one"), {SharedItem::Kind::url, "https://b.org"},
                {SharedItem::kindOfFile(photo), photo}, text("two")}));
        QCOMPARE(s.textItems(), (QStringList {"one", "https://b.org", "two"}));
        QCOMPARE(s.fileItems().size(), 1);
        QCOMPARE(s.fileItems()[0].kind, SharedItem::Kind::image);
        QCOMPARE(s.title(), QStringLiteral("Share 4 file(s)"));
        // Switching the locale changes the title on the next read; English is restored for later
        // tests.
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        QCOMPARE(s.title(), QStringLiteral("4件のファイルを共有"));
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void unreadableRecordsFromTheViewAreDropped()
    {
        ShareReceivePageState s;
        QVariantList values = SharedMedia::toVariantList({text("ok")});
        // A file with a relative path, an unknown kind and a non-map value are each dropped, and a
        // single warning gives the count 3.
        values << QVariantMap {{"kind", "file"}, {"content", "relative/path"}}
               << QVariantMap {{"kind", "sticker"}, {"content", "x"}} << QVariant(5);
        QTest::ignoreMessage(QtWarningMsg, "dropped 3 unreadable items");
        s.setSharedFiles(values);
        QCOMPARE(s.itemCount(), 1);
    }

    void selectionDrivesTheSendButton()
    {
        ShareReceivePageState s;
        s.setItems({text("hi")});
        QCOMPARE(s.sendLabel(), QStringLiteral("Send (0)"));
        s.setSelection({"u1", "u2"}, {"g1"});
        // Two users plus one group make 3 targets.
        QCOMPARE(s.targetCount(), 3);
        QCOMPARE(s.sendLabel(), QStringLiteral("Send (3)"));
        // With nothing selected, doSend neither starts sending nor records any call.
        s.setSelection({}, {});
        s.doSend();
        QVERIFY(!s.sending());
        QCOMPARE(fake.calls.size(), 0);
    }

    void everyTextGoesToEveryTargetTextsOutside()
    {
        ShareReceivePageState s;
        // Two texts to three targets make 6 sends, ordered text by text: each text reaches u1, u2
        // and g1 before the next one starts.
        s.setItems({text("look https://a.org"), text("plain")});
        s.setSelection({"u1", "u2"}, {"g1"});
        QVERIFY(sendAndWait(s));
        // Only the first text contains a link, so there is one preview request, shared by all
        // three of its sends.
        QCOMPARE(callsOf(M::Media::fetchLinkPreview.name).size(), 1);
        const QList<Json> sent = paramsOf(M::Chat::sendText.name);
        QCOMPARE(sent.size(), 6);
        const char *order[][3] = {{"look https://a.org", "u1", "P"},
            {"look https://a.org", "u2", "P"}, {"look https://a.org", "g1", "G"},
            {"plain", "u1", "P"}, {"plain", "u2", "P"}, {"plain", "g1", "G"}};
        for (int i = 0; i < 6; ++i) {
            Json expected = Json::object();
            expected["text"] = order[i][0];
            expected["content_type"] = "text";
            expected["chat_id"] = order[i][1];
            expected["conv_type"] = order[i][2];
            // The first three sends carry the preview. The reply's empty description does not
            // appear in it, and private chats are sent as "P" while groups are sent as "G".
            if (i < 3)
                expected["link_preview"] = Json::object({{"url", "https://a.org"}, {"title", "A"}});
            QCOMPARE(
                QString::fromStdString(sent[i].dump()), QString::fromStdString(expected.dump()));
        }
        QVERIFY(!s.sending());
    }

    // A link is recognised only with an http or https scheme, in any letter case, and it ends at
    // whitespace, ']' or '>'; only the first link is looked up. A preview is attached only for
    // code 0 with data whose url is a non-empty string.
    void linkPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("requested"); // "" for no request
        QTest::addColumn<QString>("reply"); // "" for no answer at all (time-out)
        QTest::addColumn<bool>("attached");
        const QString good = R"({"code":0,"data":{"url":"https://x.org/p","site_name":"X"}})";
        QTest::newRow("ends before a bracket") << "see https://x.org/p]tail"
                                               << "https://x.org/p" << good << true;
        QTest::newRow("ends before a space") << "https://x.org/p and more"
                                             << "https://x.org/p" << good << true;
        QTest::newRow("ends before angle brackets") << "<http://x.org/q>"
                                                    << "http://x.org/q" << good << true;
        QTest::newRow("capital letters") << "HTTPS://X.ORG/P"
                                         << "HTTPS://X.ORG/P" << good << true;
        QTest::newRow("first of two links") << "http://one.org http://two.org"
                                            << "http://one.org" << good << true;
        QTest::newRow("no scheme") << "www.x.org"
                                   << "" << good << false;
        QTest::newRow("no link") << "hello"
                                 << "" << good << false;
        QTest::newRow("empty preview url") << "https://x.org"
                                           << "https://x.org"
                                           << R"({"code":0,"data":{"url":""}})" << false;
        QTest::newRow("refused") << "https://x.org"
                                 << "https://x.org"
                                 << R"({"code":5,"message":"no","data":{"url":"https://x.org"}})"
                                 << false;
        QTest::newRow("no data") << "https://x.org"
                                 << "https://x.org"
                                 << R"({"code":0})" << false;
        QTest::newRow("unreadable preview") << "https://x.org"
                                            << "https://x.org"
                                            << R"({"code":0,"data":{"url":7}})" << false;
        QTest::newRow("time-out") << "https://x.org"
                                  << "https://x.org"
                                  << "" << false;
    }
    void linkPreview()
    {
        QFETCH(QString, text);
        QFETCH(QString, requested);
        QFETCH(QString, reply);
        QFETCH(bool, attached);
        // An empty reply removes the fake handler, so the request is never answered and has to
        // time out at the scaled timeout.
        if (reply.isEmpty())
            fake.async.remove(nameOf(M::Media::fetchLinkPreview));
        else
            previewReply = Json::parse(reply.toStdString());
        ShareReceivePageState s;
        s.setItems({SharedItem {SharedItem::Kind::text, text}});
        s.setSelection({"u1"}, {});
        // Every row succeeds: a missing or failed preview never fails the send, and the text still
        // goes without a preview.
        QVERIFY(sendAndWait(s));
        const QList<Json> previews = paramsOf(M::Media::fetchLinkPreview.name);
        QCOMPARE(previews.size(), requested.isEmpty() ? 0 : 1);
        if (!requested.isEmpty())
            QCOMPARE(QString::fromStdString(previews[0]["url"].get<std::string>()), requested);
        const QList<Json> sent = paramsOf(M::Chat::sendText.name);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].contains("link_preview"), attached);
        // When attached, the preview is the reply's data object in its original field order.
        const QString expected
            = QStringLiteral("{\"url\":\"https://x.org/p\",\"site_name\":\"X\"}");
        if (attached)
            QCOMPARE(QString::fromStdString(sent[0]["link_preview"].dump()), expected);
    }

    void previewsOffMeansNoRequest()
    {
        // With the setting at 0, neither the text's link nor the URL item is looked up; 2 items to
        // 2 targets make 4 sends.
        fake.kv.insert(QStringLiteral("setting:link_preview_enabled"), 0);
        ShareReceivePageState s;
        s.setItems({text("https://x.org"), {SharedItem::Kind::url, "https://y.org"}});
        s.setSelection({"u1"}, {"g1"});
        QVERIFY(sendAndWait(s));
        QCOMPARE(callsOf(M::Media::fetchLinkPreview.name).size(), 0);
        const QList<Json> sent = paramsOf(M::Chat::sendText.name);
        QCOMPARE(sent.size(), 4);
        for (const Json &p : sent)
            QVERIFY(!p.contains("link_preview"));
    }

    // The core's refusal is a failure, not "Sent successfully"; a retry sends
    // only what did not arrive.
    void refusedTextFailsAndRetrySendsTheRest_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("refused") << R"({"code":3,"message":"not a friend"})";
        QTest::newRow("time-out") << R"({"code":100000,"message":"Service timeout"})";
        QTest::newRow("unreadable") << R"({"code":"3"})";
    }
    void refusedTextFailsAndRetrySendsTheRest()
    {
        QFETCH(QString, reply);
        // Only u2 fails, and it fails for both texts.
        sendReplies.insert(QStringLiteral("u2"), Json::parse(reply.toStdString()));
        ShareReceivePageState s;
        s.setItems({text("a"), text("b")});
        s.setSelection({"u1", "u2"}, {});
        // The send reports failure but still tries every pair, which makes 4 calls, and the
        // selection of 2 targets is kept for the retry.
        QVERIFY(!sendAndWait(s));
        QVERIFY(!s.sending());
        QCOMPARE(s.targetCount(), 2);
        // The text still reached u1, and the second text was tried everywhere.
        QCOMPARE(callsOf(M::Chat::sendText.name).size(), 4);
        // With the log cleared and the failing reply removed, the retry counts only its own calls
        // and succeeds.
        fake.calls.clear();
        sendReplies.clear();
        QVERIFY(sendAndWait(s));
        // Only the two pairs for u2 are sent again, still in text order.
        const QList<Json> sent = paramsOf(M::Chat::sendText.name);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0]["text"], "a");
        QCOMPARE(sent[0]["chat_id"], "u2");
        QCOMPARE(sent[1]["text"], "b");
        QCOMPARE(sent[1]["chat_id"], "u2");
    }

    void filesGoFirstToEveryTarget()
    {
        const QString photo = writeFile(QStringLiteral("a.png"));
        const QString clip = writeFile(QStringLiteral("b.mp4"));
        const QString doc = writeFile(QStringLiteral("c.pdf"));
        ShareReceivePageState s;
        // Three files and one text to two targets: 6 asset sends, then 2 text sends, making 8
        // async net calls.
        s.setItems({text("t"), {SharedItem::Kind::image, photo}, {SharedItem::Kind::video, clip},
            {SharedItem::Kind::file, doc}});
        s.setSelection({"u1"}, {"g1"});
        QVERIFY(sendAndWait(s));
        const QStringList order = fake.calls.filter(QStringLiteral("async net."));
        QCOMPARE(order.size(), 8);
        // The first text send is at index 6, after all six asset sends.
        QVERIFY(order[6].startsWith(recordedCall("async", M::Chat::sendText)));
        const QList<Json> assets = paramsOf(M::Chat::sendAsset.name);
        // Assets are sent file by file: the photo to u1 and then g1, the clip at index 2, and the
        // document at index 4.
        QCOMPARE(assets.size(), 6);
        // The expected first request is built and serialised by the request type itself, so the
        // field order matches exactly.
        StartSendChatAssetReq first;
        first.convType = QStringLiteral("P");
        first.chatId = QStringLiteral("u1");
        first.filePath = photo;
        first.contentType = QStringLiteral("image");
        QCOMPARE(QString::fromStdString(assets[0].dump()), first.toText());
        QCOMPARE(assets[1]["conv_type"], "G");
        QCOMPARE(assets[1]["chat_id"], "g1");
        // A video is sent as content type "file".
        QCOMPARE(assets[2]["content_type"], "file"); // a video goes as a file
        QCOMPARE(assets[4]["content_type"], "file");
        QCOMPARE(QString::fromStdString(assets[4]["file_path"].get<std::string>()), doc);
    }

    void fileFailureStopsTheSend_data()
    {
        // A file that is gone before sending, a refused asset and an unreadable reply each fail
        // the whole send, and the text after the file is never sent.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("reply");
        QTest::newRow("file gone") << true << R"({"code":0})";
        QTest::newRow("core refuses") << false << R"({"code":9,"message":"too big"})";
        QTest::newRow("unreadable answer") << false << R"({"code":"x"})";
    }
    void fileFailureStopsTheSend()
    {
        QFETCH(bool, missing);
        QFETCH(QString, reply);
        assetReply = Json::parse(reply.toStdString());
        const QString path = writeFile(QStringLiteral("gone.txt"));
        // The file is written and then deleted, so the path is well formed but missing; in that
        // case no asset call is made at all.
        if (missing)
            QFile::remove(path);
        ShareReceivePageState s;
        s.setItems({{SharedItem::Kind::file, path}, text("after")});
        s.setSelection({"u1"}, {});
        QVERIFY(!sendAndWait(s));
        QCOMPARE(callsOf(M::Chat::sendAsset.name).size(), missing ? 0 : 1);
        QCOMPARE(callsOf(M::Chat::sendText.name).size(), 0);
        QVERIFY(!s.sending());
    }

    void screenClosedWhileSending()
    {
        // Allocated on the heap so it can be deleted while sending() is still true.
        auto *s = new ShareReceivePageState;
        s->setItems({text("a")});
        s->setSelection({"u1", "u2"}, {});
        s->doSend();
        QVERIFY(s->sending());
        delete s;
        QTest::qWait(50); // the stopped loop sends nothing afterwards
        // The loop stopped with the screen: the second target got nothing.
        QCOMPARE(callsOf(M::Chat::sendText.name).size(), 1);
    }

    // Each row runs the page in one language and one theme, and also names the screenshot when
    // screenshots are on.
    void view_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en light") << "en" << false;
        QTest::newRow("en dark") << "en" << true;
        QTest::newRow("ja light") << "ja" << false;
        QTest::newRow("ja dark") << "ja" << true;
    }
    void view()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        static bool registered = false;
        if (!registered) {
            registered = true;
        }
        QVERIFY(L10n::instance().setLocaleCode(language));
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        // Selector data: one recent contact, two friends (one nickname contains markup) and the
        // group g1.
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [](const QString &) {
            return ScreenFake::ok(Json::object({{"recent_contacts",
                                                    Json::array({Json::object({{"user_id", "u1"},
                                                        {"nickname", "Ada"}})})},
                {"all_friends",
                    Json::array({Json::object({{"user_id", "u1"}, {"nickname", "Ada"}}),
                        Json::object({{"user_id", "u2"}, {"nickname", "<b>Bo</b>"}})})},
                {"groups",
                    Json::array({Json::object({{"local_group_id", "g1"}, {"name", "Team"}})})}}));
        });
        const QString photo = writeFile(QStringLiteral("v.png"));
        // Repeated three times so the shared note is far longer than the box can show.
        const QString longText = QStringLiteral(
            "A long shared note that goes on and on so that it needs more than three lines in "
            "the box above the selector, which cuts it off with an ellipsis at the end of the "
            "third line, however much more follows after that point in the text. ")
                                     .repeated(3);
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({});
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        // The window provides a StackView and an open function that pushes the page with
        // sharedFiles, the way navigation opens it.
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 720
                Material.theme: Theme.materialTheme
                Material.primary: Theme.primary
                Material.accent: Theme.primary
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                color: Theme.pageBackground
                property var items: []
                StackView {
                    id: stack; objectName: "rootStack"; anchors.fill: parent
                    initialItem: Item {}
                }
                function open(items) { stack.push(Navigation.pageUrl("ShareReceivePage"),
                                                  {sharedFiles: items}) }
            })");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QVariantList items
            = SharedMedia::toVariantList({text("<b>not bold</b> https://a.org"),
                {SharedItem::Kind::text, longText}, {SharedItem::Kind::image, photo}});
        QMetaObject::invokeMethod(window, "open", Q_ARG(QVariant, QVariant(items)));
        QQuickItem *page = nullptr;
        QTRY_VERIFY(
            (page = findVisible(window->contentItem(), QStringLiteral("shareReceivePage"))));
        // The page's x reaches 0 once the push transition has finished.
        QTRY_COMPARE(page->x(), 0.0); // the push has settled
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = findVisible(window->contentItem(), QStringLiteral("sendButton"))));
        // Send stays disabled until at least one target is chosen.
        QVERIFY(!send->isEnabled());
        QQuickItem *title = findVisible(window->contentItem(), QStringLiteral("shareTitle"));
        QVERIFY(title);
        // Three shared items give the title from the same localised string for 3.
        QCOMPARE(title->property("text").toString(), L10n::instance().tr().shareFiles(3));
        QQuickItem *shown = findVisible(window->contentItem(), QStringLiteral("sharedText"));
        QVERIFY(shown);
        QCOMPARE(
            shown->property("text").toString(), QStringLiteral("<b>not bold</b> https://a.org"));
        // The markup in the shared text is shown literally, as plain text.
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));

        QQuickItem *group = nullptr;
        QTRY_VERIFY(
            (group = findVisible(window->contentItem(), QStringLiteral("selectorGroupRow"))));
        // Selecting the group row enables send, and the label ends with a count of 1.
        click(window, group);
        QTRY_VERIFY(send->isEnabled());
        QVERIFY(send->property("text").toString().endsWith(
            L10n::instance().tr().send() + QStringLiteral(" (1)")));
        // Screenshots are saved only when this environment variable names a directory.
        const QString shots = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(waitForFrames(window)); // nothing moves in the tests: the laid-out screen is drawn
            window->grabWindow().save(
                QStringLiteral("%1/share_%2_%3.png")
                    .arg(shots, language, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        // The file goes first and is refused by the core: the failure shows.
        assetReply = ScreenFake::fail(1001, (std::string("unknown method: ") + M::Chat::sendAsset.name).c_str());
        click(window, send);
        QTRY_VERIFY(currentCapsule());
        QTRY_VERIFY(currentCapsule()->property("message").toString().startsWith(
            L10n::instance().tr().failedToSend()));
        QVERIFY(send->isVisible());
        // The file is sent first and fails, so no text send follows.
        QCOMPARE(callsOf(M::Chat::sendText.name).size(), 0);
        // The core's words follow the file's name; without them, a sentence of ours in the
        // screen's language: no code number, none of the bridge's English.
        const AppLocalizations &tr = L10n::instance().tr();
        QCOMPARE(currentCapsule()->property("message").toString(),
            tr.failedToSend() + QStringLiteral("\nv.png: unknown method: ") + nameOf(M::Chat::sendAsset));
        // A time-out code and an empty message are both shown with the localised try-again
        // sentence instead of the core's text.
        for (const Json &reply :
            {ScreenFake::fail(100000, "Service timeout"), ScreenFake::fail(1001, "")}) {
            assetReply = reply;
            QTRY_VERIFY(send->isVisible() && send->isEnabled());
            // The count before the click lets the wait confirm that this run's asset call was
            // made.
            const qsizetype tries = callsOf(M::Chat::sendAsset.name).size();
            // The last toast leaves as a tap makes it leave, so the next one is this run's.
            if (QQuickItem *capsule = currentCapsule())
                QMetaObject::invokeMethod(capsule, "dismiss");
            QTRY_VERIFY(!currentCapsule());
            click(window, send);
            QTRY_COMPARE(callsOf(M::Chat::sendAsset.name).size(), tries + 1);
            // The run ends with its own toast.
            QTRY_COMPARE(currentCapsule() ? currentCapsule()->property("message").toString() : QString(),
                tr.failedToSend() + QStringLiteral("\nv.png: ") + tr.pleaseTryAgainLater());
            QTRY_VERIFY(send->isVisible());
        }
        // Theme and locale are set back so later rows and tests start in light English.
        window->close();
        delete window;
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
};

QUILLMERE_TEST(TestShareReceive)
#include "tst_sharereceive.moc"
