// A poll voted by three users against the local core: the client (Aiko) creates it through the
// creation screen, two quillmere-peer users (Ren, Kai) and the client vote, the client closes it.
// The card in the group conversation follows every vote as it arrives; the counts and the
// percentages, the detail's voters and the group's list are what each member's store says.

#include "Befriend.h"
#include "LocalCoreClient.h"
#include "PageTestSupport.h"
#include "PeerProcess.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "theme/Theme.h"
#include "models/User.h"
#include "ui/Navigation.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

using namespace PageTest;

namespace {

// Timeout in milliseconds for anything that crosses the core or the peer processes; it is passed
// to the QTRY_*_WITH_TIMEOUT checks and to befriend.
constexpr int kWait = 10000;

// A window holding only a StackView named rootStack with a placeholder start item; initTestCase
// hands that stack to Navigation, and every page in the first test is pushed on top of it.
const char *threeUsersSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 720; height: 1000
    StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: Item { objectName: "startItem" } }
})";

// The item of that name in the shown tree below root (not a delegate the view let go).
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    // Breadth-first search from root, so a shallower match wins over a deeper one. A null root
    // leaves the queue empty and gives nullptr. Children of a hidden item are still queued, but
    // QQuickItem::isVisible reports effective visibility, so they cannot match either.
    QList<QQuickItem *> queue;
    if (root)
        queue << root;
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        queue += item->childItems();
    }
    return nullptr;
}

// content is JSON text inside the message. It is parsed with exceptions off, so missing or
// malformed text gives a discarded value that is not an object, and the result is then a null Json
// rather than a throw.
Json pollOf(const Json &message)
{
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    return content.is_object() && content.contains("poll") ? content["poll"] : Json();
}

} // namespace

// One fixture shared by both test functions. initTestCase fills every field, and QtTest runs the
// slots in declaration order. screensInBothLooks relies on the poll that
// pollCreatedVotedByThreeAndClosed leaves in the group, and looks it up by this user's id.
class TestPollThreeUsers : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // The local core, created by signInLocalCore and owned here. cleanupTestCase clears the
    // handler before destroying it.
    std::unique_ptr<NativeHandler> core;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // Ren and Kai run as separate processes, each with its own directory under root and a shared
    // "network" directory.
    PeerProcess ren;
    PeerProcess kai;
    // This client's user id, read from Global after sign-in. It is the sender id in every
    // "sender:poll" name the peers are given.
    QString me;
    // Local id of the group created in initTestCase; empty until then.
    QString group;

    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }
    // A Json string is sent as its raw text, and any other Json is sent as its serialized form.
    // befriend relies on this: it wraps already-serialized text in Json(p), and that text must
    // reach callFunc unquoted.
    Json call(const char *method, const Json &params)
    {
        return handler().callFunc(QString::fromLatin1(method),
            params.is_string() ? QString::fromStdString(params.get<std::string>())
                               : QString::fromStdString(params.dump()));
    }
    QQuickItem *stack() { return findItem(window, QStringLiteral("rootStack")); }
    QQuickItem *page() { return Navigation::currentPage(stack()); }
    // Pushes from the current page, so pages opened one after another stack up. The wait counts as
    // settled once the depth has grown and the stack is no longer busy. A timeout is ignored here
    // and shows up in the caller's next check.
    std::shared_ptr<Outcome<QVariant>> open(const QString &name, const QVariantMap &properties)
    {
        const int before = Navigation::depth(stack());
        auto outcome = follow(Navigation::pushPage(page(), PageSpec {name, properties}));
        // Up to 5 s for the page to settle; the callers check what they got.
        (void)QTest::qWaitFor([&] {
            return Navigation::depth(stack()) > before && !stack()->property("busy").toBool();
        }, 5000);
        return outcome;
    }
    // The field must take focus from the click. Each character is sent through toLatin1, so only
    // Latin-1 text can be typed this way; every string typed in these tests is ASCII.
    void type(QQuickItem *field, const QString &text)
    {
        QVERIFY(field);
        // Near the start of the field: the row's buttons sit at its end.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
            field->mapToScene(QPointF(8, field->height() / 2)).toPoint());
        QVERIFY(field->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    // Hands the shared befriend helper this client's id and a way to call the core through call(),
    // so both sides of the friendship are driven from here.
    bool befriend(PeerProcess &peer)
    {
        return ::befriend(peer, me, [this](const char *m, const std::string &p) { return call(m, Json(p)); },
            kWait);
    }
    // The peer's stored copy of the poll.
    Json peersPoll(PeerProcess &peer, const std::string &pollId)
    {
        // Asks the peer for the history around the poll's message in the group, at most one
        // message either side. A non-array reply counts as empty. If no message carries the id,
        // null comes back, which is why callers test is_object().
        const Json page = peer.call(M::History::context,
            Json {{"chat_id", group.toStdString()}, {"sender_id", me.toStdString()},
                {"client_message_id", pollId}, {"half_window", 1}});
        for (const Json &m : page.is_array() ? page : Json::array())
            if (m.value("client_message_id", "") == pollId)
                return pollOf(m);
        return nullptr;
    }
    // Returns an empty string when no visible item of that name exists, so text comparisons fail
    // instead of dereferencing null.
    QString textOf(QQuickItem *under, const QString &name)
    {
        QQuickItem *item = shownItem(under, name);
        return item ? item->property("text").toString() : QString();
    }
    // Looked up afresh on each call, because the conversation's delegates can be recreated as
    // votes arrive.
    QQuickItem *card() { return shownItem(page(), QStringLiteral("pollCard")); }
    // Gives "percent/count" for option rows 0 to 2, for example "50%/1". A missing row yields an
    // empty entry, so a comparison against the expected list fails cleanly.
    QStringList optionFigures()
    {
        QStringList out;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *row = shownItem(card(), QStringLiteral("pollOption%1").arg(i));
            out << (row ? textOf(row, QStringLiteral("pollOptionPercent")) + QLatin1Char('/')
                        + textOf(row, QStringLiteral("pollOptionCount"))
                        : QString());
        }
        return out;
    }

private slots:
    // The order matters. The core is signed in first, and the peers start only after it. Both
    // peers befriend this user before the group invites them, and each must report the invite
    // before the test goes on. The peer's own wait is 10 s inside a 12 s run limit, and "timeout"
    // in the reply means the invite never came. The QML scene loads last, once the core can answer
    // its calls.
    void initTestCase()
    {
        prepareQml();
        const QString failed
            = signInLocalCore(core, root, QStringLiteral("Aiko"), {"ren", "kai"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        me = Global::currentUserId;

        QVERIFY2(ren.start(dir("ren"), dir("network"), QStringLiteral("Ren")), qPrintable(ren.error()));
        QVERIFY2(kai.start(dir("kai"), dir("network"), QStringLiteral("Kai")), qPrintable(kai.error()));
        QVERIFY(befriend(ren));
        QVERIFY(befriend(kai));
        const Json created = call(M::Groups::create.name,
            Json {{"group_name", "Lunch club"}, {"group_avatar", ""}, {"description", ""},
                {"invited_members", Json::array({ren.userIdUtf8(), kai.userIdUtf8()})}});
        // Groups::create returns the new group's id under data.local_group_id; an empty id fails
        // the next check.
        group = QString::fromStdString(created["data"].value("local_group_id", ""));
        QVERIFY(!group.isEmpty());
        QVERIFY(!ren.run("wait groupInviteReceived 10000", 12000).contains("timeout"));
        QVERIFY(!kai.run("wait groupInviteReceived 10000", 12000).contains("timeout"));

        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(threeUsersSceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        // Navigation has to know the root stack before open() can push anything.
        Navigation::setRootStack(stack());
    }
    // The engine goes first so that no QML calls reach the core while it is torn down. The handler
    // is cleared before core.reset so nothing is left pointing at the freed core.
    void cleanupTestCase()
    {
        engine.reset();
        ren.stop();
        kai.stop();
        setHandler(nullptr);
        core.reset(); // the library itself stays loaded until the process ends
    }

    // A single story that runs in order: create the poll, take votes from the peers, vote from the
    // client, close the poll, then view the detail and the group's list. Every step relies on the
    // state the one before it left.
    void pollCreatedVotedByThreeAndClosed()
    {
        // The group conversation, then the creation screen over it.
        open(QStringLiteral("GroupChatPage"),
            {{QStringLiteral("chatId"), group}, {QStringLiteral("title"), QStringLiteral("Lunch club")}});
        // The group conversation's object name is not pinned here, only that some page arrived.
        QCOMPARE(page()->objectName().isEmpty(), false);
        // This outcome completes when the creation page closes; true means the core accepted the
        // poll.
        auto created = open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), group}});
        QCOMPARE(page()->objectName(), QStringLiteral("createPollPage"));
        type(findItem(page(), QStringLiteral("questionField")), QStringLiteral("Lunch?"));
        auto option = [&](int row) {
            return findItem(findItem(page(), QStringLiteral("optionRow%1").arg(row)), QStringLiteral("optionField"));
        };
        type(option(0), QStringLiteral("Pizza"));
        type(option(1), QStringLiteral("Sushi"));
        click(findItem(page(), QStringLiteral("addOptionButton")));
        // Waits until the third row exists and is laid out below the second. type() clicks at the
        // field's scene position, so typing any earlier could hit the wrong row.
        QTRY_VERIFY(option(2) && option(2)->mapToScene({0, 0}).y() > option(1)->mapToScene({0, 0}).y());
        type(option(2), QStringLiteral("Salad"));
        click(findItem(page(), QStringLiteral("createButton")));
        QTRY_VERIFY_WITH_TIMEOUT(created->done, kWait);
        QCOMPARE(created->value, QVariant(true));

        // The card in the conversation.
        QTRY_VERIFY_WITH_TIMEOUT(card() && card()->isVisible() && shownItem(card(), QStringLiteral("pollOption2")), kWait);
        QCOMPARE(textOf(card(), QStringLiteral("pollTitle")), QStringLiteral("Lunch?"));
        QCOMPARE(textOf(card(), QStringLiteral("pollVotes")), QStringLiteral("0 votes"));
        QVERIFY(shownItem(card(), QStringLiteral("pollCloseButton"))->isVisible());
        QVERIFY(shownItem(card(), QStringLiteral("pollDeadlineRow"))->isVisible());
        // Reads the poll back from the core's store. The options come back with letter prefixes
        // added, so "Pizza" is stored as "A. Pizza".
        const Json stored = call(M::Polls::list.name,
            Json {{"local_group_id", group.toStdString()}, {"offset", 0}, {"limit", 50}})["data"];
        QCOMPARE(stored.size(), std::size_t(1));
        const std::string pollId = stored[0]["client_message_id"];
        QCOMPARE(stored[0]["options"], Json::array({"A. Pizza", "B. Sushi", "C. Salad"}));

        // The two peers vote; the card follows each vote as it arrives.
        QTRY_VERIFY_WITH_TIMEOUT(peersPoll(ren, pollId).is_object() && peersPoll(kai, pollId).is_object(), kWait);
        // Peer commands name a poll as "<sender id>:<client message id>".
        const std::string named = me.toStdString() + ":" + pollId;
        // Ren votes option 0 (Pizza); a code of 0 means the peer's core accepted the vote.
        QCOMPARE(ren.run("vote " + named + " 0")["code"], 0);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(card(), QStringLiteral("pollVotes")), QStringLiteral("1 votes"), kWait);
        QCOMPARE(kai.run("vote " + named + " 2")["code"], 0);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(card(), QStringLiteral("pollVotes")), QStringLiteral("2 votes"), kWait);
        // After votes on options 0 and 2, each holds 1 of 2 votes, shown as 50%; Sushi shows 0%/0.
        QTRY_COMPARE(optionFigures(), QStringList({"50%/1", "0%/0", "50%/1"}));
        // A vote stands: Ren cannot change it.
        QCOMPARE(ren.run("vote " + named + " 1")["code"], 400);

        // The client votes through the card.
        clickWhenSettled(shownItem(card(), QStringLiteral("pollOption0")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(card(), QStringLiteral("pollVotes")), QStringLiteral("3 votes"), kWait);
        // 2 of 3 is 66.7%, shown as 67%; 1 of 3 is 33.3%, shown as 33%.
        QTRY_COMPARE(optionFigures(), QStringList({"67%/2", "0%/0", "33%/1"}));
        // Once the client has voted, the option rows no longer take clicks; Sushi's row stands for
        // the rest.
        QVERIFY(!shownItem(shownItem(card(), QStringLiteral("pollOption1")), QStringLiteral("pollOptionArea"))->property("enabled").toBool());
        // Counts are keyed by option index as a string, and options without votes are absent. Each
        // peer must reach these figures independently.
        const Json counts {{"0", 2}, {"2", 1}};
        for (PeerProcess *peer : {&ren, &kai})
            QTRY_VERIFY_WITH_TIMEOUT(peersPoll(*peer, pollId).value("vote_counts", Json()) == counts, kWait);
        QCOMPARE(peersPoll(kai, pollId)["my_votes"], Json::array({2}));

        // Only the creator closes; then nobody votes.
        QCOMPARE(kai.run("close-poll " + named)["code"], 403);
        click(shownItem(card(), QStringLiteral("pollCloseButton")));
        // The close button disappears once the card shows the closed state.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(card(), QStringLiteral("pollState")), QStringLiteral("Poll Closed"), kWait);
        QVERIFY(!shownItem(card(), QStringLiteral("pollCloseButton")));
        for (PeerProcess *peer : {&ren, &kai})
            QTRY_VERIFY_WITH_TIMEOUT(peersPoll(*peer, pollId).value("status", "") == "closed", kWait);
        // Voting on a closed poll is refused with 400, and the card's figures stay where they
        // were.
        QCOMPARE(kai.run("vote " + named + " 1")["code"], 400);
        QCOMPARE(optionFigures(), QStringList({"67%/2", "0%/0", "33%/1"}));

        // The detail: the voters of Pizza.
        click(shownItem(card(), QStringLiteral("pollHeader")));
        QTRY_VERIFY_WITH_TIMEOUT(page()->objectName() == QLatin1String("pollDetailPage")
                && findItem(page(), QStringLiteral("optionChip0")), kWait);
        QTRY_COMPARE(textOf(page(), QStringLiteral("optionChip0")), QStringLiteral("A. Pizza  (2)"));
        // The chip is clicked only after the push transition has finished, so the click lands on
        // the item that was laid out.
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *chip = findItem(page(), QStringLiteral("optionChip0"));
        click(chip);
        // A checked chip means that option's voters are the ones being loaded.
        QTRY_VERIFY_WITH_TIMEOUT(chip->property("checked").toBool(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(page(), QStringLiteral("voterName")), kWait);
        QStringList names;
        // Unlike shownItem, this walk collects every voterName under the page, hidden or not.
        // Exactly two names, Ren and Aiko, are expected for Pizza.
        QList<QQuickItem *> queue {page()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == QLatin1String("voterName"))
                names << item->property("text").toString();
            queue += item->childItems();
        }
        QCOMPARE(names.size(), 2);
        QVERIFY2(names.contains(QStringLiteral("Ren")), qPrintable(names.join(',')));
        // The user's own vote goes by the user's own name, not the identifier.
        QVERIFY2(names.contains(QStringLiteral("Aiko")), qPrintable(names.join(',')));
        // Back to the group conversation, then a wait until the pop has finished before the next
        // push.
        Navigation::popPage(page());
        QTRY_VERIFY(!stack()->property("busy").toBool());

        // The group's list shows it under its creator.
        open(QStringLiteral("GroupPollListPage"), {{QStringLiteral("localGroupId"), group}});
        QTRY_VERIFY_WITH_TIMEOUT(findItem(page(), QStringLiteral("pollListRow")), kWait);
        QCOMPARE(textOf(page(), QStringLiteral("pollCreatorName")), QStringLiteral("Aiko"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(page(), QStringLiteral("pollVotes")), QStringLiteral("3 votes"), kWait);
        QCOMPARE(textOf(page(), QStringLiteral("pollState")), QStringLiteral("Poll Closed"));
    }

    // The four screens over the poll above, in both looks, in English and Japanese: each loads
    // without a warning from the module's files and shows the poll. With QUILLMERE_SCREENSHOT_DIR
    // set, a picture of each is saved there.
    void screensInBothLooks_data()
    {
        // 16 rows: four screens × two languages × two looks, named like "groupchat-dark-ja".
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        for (const char *screen : {"groupchat", "create", "detail", "list"})
            for (const char *language : {"en", "ja"})
                for (bool dark : {false, true})
                    QTest::addRow("%s-%s-%s", screen, dark ? "dark" : "light", language)
                        << QString::fromLatin1(screen) << dark << QString::fromLatin1(language);
    }
    // Each row builds its own window around one screen as the stack's first item. It loads under
    // the row's theme and language, and any warning from the module's qrc files fails the row.
    void screensInBothLooks()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QFETCH(QString, language);
        // Looks up the poll this client created. When several match, the last in the list is
        // taken.
        const Json polls = call(M::Polls::list.name,
            Json {{"local_group_id", group.toStdString()}, {"offset", 0}, {"limit", 50}})["data"];
        QVERIFY(polls.size() >= 1);
        QString pollId;
        for (const Json &p : polls)
            if (p["sender_id"] == me.toStdString())
                pollId = QString::fromStdString(p["client_message_id"].get<std::string>());
        QVERIFY(!pollId.isEmpty());
        // Only the first row sees a single poll; the poll Ren adds here stays, so later rows skip
        // this block.
        if (polls.size() == 1) {
            // A second, open poll with a deadline, voted by Ren.
            QCOMPARE(ren.run(QStringLiteral("poll %1 public single 180 Where shall we walk?|A. Riverside|B. Old town|C. The hills").arg(group))["code"], 0);
            QTRY_VERIFY_WITH_TIMEOUT(call(M::Polls::list.name, Json {{"local_group_id", group.toStdString()},
                {"offset", 0}, {"limit", 50}})["data"].size() == 2, kWait);
            const Json again = call(M::Polls::list.name,
                Json {{"local_group_id", group.toStdString()}, {"offset", 0}, {"limit", 50}})["data"];
            // Votes option 1 on the list's first entry, named the way the peer's vote command
            // takes it.
            QCOMPARE(ren.run("vote " + again[0]["sender_id"].get<std::string>() + ":"
                                 + again[0]["client_message_id"].get<std::string>() + " 1")["code"], 0);
        }
        // The theme and language are set before the window loads, so its first frame is already in
        // the row's look.
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        QVERIFY(L10n::instance().setLocaleCode(language));
        // The row fails if any warning that mentions the module's qrc path is emitted from here
        // on.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        // Maps each screen to the QML item that becomes the stack's initial item and to the
        // objectName of an item that appears once its data has loaded.
        const QHash<QString, QPair<QString, QString>> screens = {
            {QStringLiteral("groupchat"), {QStringLiteral("GroupChatPage { chatId: \"%1\"; title: \"Lunch club\" }").arg(group), QStringLiteral("pollOption0")}},
            {QStringLiteral("create"), {QStringLiteral("CreatePollPage { localGroupId: \"%1\" }").arg(group), QStringLiteral("optionField")}},
            {QStringLiteral("detail"), {QStringLiteral("PollDetailPage { senderId: \"%1\"; pollId: \"%2\" }").arg(me, pollId), QStringLiteral("optionChip0")}},
            {QStringLiteral("list"), {QStringLiteral("GroupPollListPage { localGroupId: \"%1\" }").arg(group), QStringLiteral("pollOption0")}},
        };
        const auto shown = screens.value(screen);
        // A fresh engine on the stack for each row, destroyed when the row ends. Its window binds
        // the Material colours to Theme so that dark and light both apply.
        QQmlApplicationEngine shotEngine;
        shotEngine.addImportPath(QStringLiteral("qrc:/"));
        shotEngine.loadData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 820
                Material.theme: Theme.materialTheme
                Material.primary: Theme.primary
                Material.accent: Theme.primary
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                color: Theme.pageBackground
                StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: %1 }
            })").arg(shown.first).toUtf8());
        // If loading failed there is no root object, value(0) gives null, and the check below
        // fails.
        auto *shot = qobject_cast<QQuickWindow *>(shotEngine.rootObjects().value(0));
        QVERIFY(shot && QTest::qWaitForWindowExposed(shot));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(shot, shown.second), kWait);
        // The creation form starts empty, so a question and a first option are set directly to
        // have text in the picture.
        if (screen == QLatin1String("create")) {
            findItem(shot, QStringLiteral("questionField"))->setProperty("text",
                language == QLatin1String("ja") ? QStringLiteral("週末のランチはどこにする？") : QStringLiteral("Where shall we have lunch?"));
            findItem(shot, QStringLiteral("optionField"))->setProperty("text",
                language == QLatin1String("ja") ? QStringLiteral("ピザ") : QStringLiteral("Pizza"));
        } else if (screen == QLatin1String("detail")) {
            // Emits the chip's clicked signal instead of a mouse click; the detail then loads
            // Pizza's voters.
            QMetaObject::invokeMethod(findItem(shot, QStringLiteral("optionChip0")), "clicked");
            QTRY_VERIFY_WITH_TIMEOUT(findItem(shot, QStringLiteral("voterName")), kWait);
        }
        // Pictures are taken only when the variable is set, saved as
        // poll-<screen>-<look>-<language>.png.
        const QString shots = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(waitForFrames(shot)); // nothing moves in the tests: the screen as laid out is drawn
            QVERIFY(shot->grabWindow().save(QStringLiteral("%1/poll-%2-%3-%4.png")
                .arg(shots, screen, dark ? QStringLiteral("dark") : QStringLiteral("light"), language)));
        }
        // English and light are restored so the next row, or the next test, starts from the same
        // state.
        shot->close();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    }
};

QUILLMERE_TEST(TestPollThreeUsers)
#include "tst_poll_three_users.moc"
