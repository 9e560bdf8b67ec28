// The poll screens offscreen, used as a user uses them, against a scripted core: the creation
// screen opened through navigation returns true once the core took the poll and stays with a
// toast when refused; the import fills the form; the list's cards vote; the detail shows voters.

#include "PageTestSupport.h"
#include "PollFixtures.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "groups/polls/PollFormat.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

using namespace PageTest;
using namespace PollFixture;

namespace {

// A narrower window than the three-user scene, with the same rootStack and startItem that the
// helpers below look up.
const char *pollSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 480; height: 900
    StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: Item { objectName: "startItem" } }
})";

// Collects every visible item of that name, breadth-first. root must not be null, because it is
// queued and dereferenced straight away.
QList<QQuickItem *> findAll(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    QList<QQuickItem *> queue {root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name && item->isVisible())
            out << item;
        queue += item->childItems();
    }
    return out;
}

// The current toast's message, or an empty string when no toast is shown.
QString toastText()
{
    QQuickItem *capsule = currentCapsule();
    return capsule ? capsule->property("message").toString() : QString();
}

} // namespace

// Every test drives real QML pages against ScreenFake, which is installed as the handler. Each
// test registers the replies it needs in fake.async or fake.sync, keyed by method name. init wipes
// the recorded calls and the async replies, and cleanup pops back to the start item, so each test
// begins on an empty stack.
class TestPollViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    QQuickItem *stack() { return findItem(window, QStringLiteral("rootStack")); }
    QQuickItem *startItem() { return findItem(window, QStringLiteral("startItem")); }

    // Opens a page as its callers do; the outcome completes when it is closed.
    std::shared_ptr<Outcome<QVariant>> open(const QString &name, const QVariantMap &properties)
    {
        const int before = Navigation::depth(stack());
        // Always pushes from the start item, so each test's page sits directly above it.
        auto outcome = follow(Navigation::pushPage(startItem(), PageSpec {name, properties}));
        // Up to 5 s for the page to settle; the callers check what they got.
        (void)QTest::qWaitFor([&] {
            return Navigation::depth(stack()) > before && !stack()->property("busy").toBool();
        }, 5000);
        return outcome;
    }
    QQuickItem *page() { return Navigation::currentPage(stack()); }
    // Clicks near the left end, then types character by character through toLatin1; only Latin-1
    // text can be typed.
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
    // Looked up on every call, because rows are created as options are added or imported.
    QQuickItem *optionField(int row)
    {
        return findItem(findItem(page(), QStringLiteral("optionRow%1").arg(row)), QStringLiteral("optionField"));
    }

private slots:
    // The fake handler and the current user id "me" are set before any page exists; the detail
    // test passes senderId "me".
    void initTestCase()
    {
        prepareQml();
        setHandler(&fake);
        Global::currentUserId = QStringLiteral("me");
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(pollSceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        Navigation::setRootStack(stack());
    }
    void cleanupTestCase()
    {
        engine.reset();
        setHandler(nullptr);
    }
    // Only the async replies are cleared here; replies registered in fake.sync stay from one test
    // to the next.
    void init()
    {
        fake.calls.clear();
        fake.async.clear();
        // A toast of the test before sits over the header's buttons until it goes.
        // The last test's capsule leaves the way a tap on it makes it leave.
        if (QQuickItem *capsule = currentCapsule())
            QMetaObject::invokeMethod(capsule, "dismiss");
        QTRY_VERIFY(!currentCapsule());
    }
    void cleanup()
    {
        // The outcome of a page still open completes here as the page is closed.
        Navigation::popToFirst(stack());
        QTRY_COMPARE(Navigation::depth(stack()), 1);
    }

    // Send is answered with success. The test checks that an empty form sends nothing, then that a
    // filled one sends once, closes the page and reports true.
    void createdPollReturnsTrue()
    {
        fake.async.insert(nameOf(M::Polls::send), [](const QString &) { return ScreenFake::ok(); });
        auto outcome = open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QCOMPARE(page()->objectName(), QStringLiteral("createPollPage"));
        // A fresh page sends nothing.
        click(findItem(page(), QStringLiteral("createButton")));
        QTest::qWait(50); // the fresh page sends nothing afterwards either
        QCOMPARE(fake.count(nameOf(M::Polls::send)), 0);

        type(findItem(page(), QStringLiteral("questionField")), QStringLiteral("Lunch"));
        type(optionField(0), QStringLiteral("Pizza"));
        type(optionField(1), QStringLiteral("Sushi"));
        // Switching on multi-select makes multi_select 1 in the request.
        click(findItem(page(), QStringLiteral("multiSelectSwitch")));
        click(findItem(page(), QStringLiteral("createButton")));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, QVariant(true));
        // The parameters of the first send call recorded by the fake.
        const Json sent = params(fake.callsOf(M::Polls::send).value(0));
        QCOMPARE(sent["title"], "Lunch");
        QCOMPARE(sent["options"], Json::array({"A. Pizza", "B. Sushi"}));
        QCOMPARE(sent["multi_select"], 1);
        // Without a mode chosen, the poll goes out as "public".
        QCOMPARE(sent["mode"], "public");
        QCOMPARE(Navigation::depth(stack()), 1);
    }

    // Two failures in turn. First "Pizza" and "Pizza " count as the same option, so the page
    // refuses locally and sends nothing. Then the fake core answers 403, and its message is shown
    // word for word while the page stays open with the form kept.
    void refusedPollStaysWithTheCoresMessage()
    {
        fake.async.insert(nameOf(M::Polls::send),
            [](const QString &) { return ScreenFake::fail(403, "You are not a member of this group"); });
        auto outcome = open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        type(findItem(page(), QStringLiteral("questionField")), QStringLiteral("Lunch"));
        type(optionField(0), QStringLiteral("Pizza"));
        type(optionField(1), QStringLiteral("Pizza "));
        click(findItem(page(), QStringLiteral("createButton")));
        QTRY_COMPARE(toastText(), QStringLiteral("Options must be unique"));
        QCOMPARE(fake.count(nameOf(M::Polls::send)), 0);
        QQuickItem *second = optionField(1);
        // Set directly rather than typed, so the field holds exactly "Sushi".
        second->setProperty("text", QStringLiteral("Sushi"));
        click(findItem(page(), QStringLiteral("createButton")));
        QTRY_COMPARE(toastText(), QStringLiteral("You are not a member of this group"));
        // A refusal leaves the page open, so the outcome has not completed.
        QVERIFY(!outcome->done);
        QCOMPARE(page()->objectName(), QStringLiteral("createPollPage"));
        QCOMPARE(findItem(page(), QStringLiteral("questionField"))->property("text").toString(), QStringLiteral("Lunch"));
    }

    // The clipboard holds a question, a description and three "- " options separated by blank
    // lines. The import dialog opens prefilled with that text, and confirming it fills the form.
    void importFillsTheForm()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("Lunch\n\nPick one\n\n- Pizza\n- Sushi\n- Salad"));
        open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QQuickItem *importButton = findItem(page(), QStringLiteral("importButton"));
        QVERIFY(importButton && importButton->isVisible());
        click(importButton);
        // The dialog is a popup rather than a QQuickItem, so it is found through findChild; its
        // fields sit under the parent of its contentItem.
        QObject *dialog = page()->findChild<QObject *>(QStringLiteral("importDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *popup = dialog->property("contentItem").value<QQuickItem *>();
        QVERIFY(popup && popup->parentItem());
        QQuickItem *field = findItem(popup->parentItem(), QStringLiteral("importField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Lunch\n\nPick one\n\n- Pizza\n- Sushi\n- Salad"));
        QQuickItem *confirm = findItem(popup->parentItem(), QStringLiteral("importConfirm"));
        QVERIFY(confirm);
        click(confirm);
        QTRY_COMPARE(toastText(), QStringLiteral("Imported successfully"));
        QCOMPARE(findItem(page(), QStringLiteral("questionField"))->property("text").toString(), QStringLiteral("Lunch"));
        QCOMPARE(findItem(page(), QStringLiteral("descriptionField"))->property("text").toString(), QStringLiteral("Pick one"));
        QTRY_VERIFY(optionField(2));
        QCOMPARE(optionField(0)->property("text").toString(), QStringLiteral("Pizza"));
        QCOMPARE(optionField(2)->property("text").toString(), QStringLiteral("Salad"));
        // Imported rows beyond the first two can be removed, just as added ones can.
        QVERIFY(findItem(findItem(page(), QStringLiteral("optionRow2")), QStringLiteral("removeOptionButton"))->isVisible());
    }

    // The form starts with two rows, and the first has no remove button. One click adds row 2; 21
    // further clicks (i = 3 to 23) bring the count to 24 rows, numbered 0 to 23, after which the
    // add button hides.
    void addOptionStopsAt24Rows()
    {
        open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QQuickItem *add = findItem(page(), QStringLiteral("addOptionButton"));
        QVERIFY(add->isVisible());
        QVERIFY(!findItem(findItem(page(), QStringLiteral("optionRow0")), QStringLiteral("removeOptionButton"))->isVisible());
        click(add);
        QTRY_VERIFY(optionField(2) && optionField(2)->mapToScene({0, 0}).y() > optionField(1)->mapToScene({0, 0}).y());
        type(optionField(2), QStringLiteral("Salad"));
        QCOMPARE(optionField(2)->property("text").toString(), QStringLiteral("Salad"));
        for (int i = 3; i < 24; ++i)
            QMetaObject::invokeMethod(add, "clicked");
        QTRY_VERIFY(optionField(23));
        QCOMPARE(findItem(findItem(page(), QStringLiteral("optionRow23")), QStringLiteral("optionLabel"))->property("text").toString(), QStringLiteral("Z. "));
        QTRY_VERIFY(!add->isVisible());
    }

    void listCardsVoteAndRefresh()
    {
        // Counts detail fetches. The first reply has one vote, on option 0. Later replies add one
        // on option 1 and list it as this user's vote, so "2 votes" shows only after the card
        // fetches again following the vote.
        int fetches = 0;
        fake.async.insert(nameOf(M::Polls::list), [](const QString &) {
            return ScreenFake::ok(Json::array({Json {{"sender_id", "u-ren"}, {"client_message_id", "p1"},
                {"creator_id", "u-ren"}}}));
        });
        // The creator id is resolved to a nickname, which the card shows as its creator's name.
        fake.sync.insert(nameOf(M::Contacts::simpleInfo), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", "u-ren"}, {"nickname", "Ren"}});
        });
        fake.async.insert(nameOf(M::Polls::detail), [&](const QString &) {
            ++fetches;
            return ScreenFake::ok(fetches == 1 ? poll(Json {{"0", 1}}, Json::array(), "", 0, "u-ren")
                                               : poll(Json {{"0", 1}, {"1", 1}}, Json::array({1}), "", 0, "u-ren"));
        });
        fake.async.insert(nameOf(M::Polls::vote), [](const QString &) { return ScreenFake::ok(); });
        open(QStringLiteral("GroupPollListPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QQuickItem *option = nullptr;
        QTRY_VERIFY((option = findItem(page(), QStringLiteral("pollOption1"))) && option->isVisible());
        QCOMPARE(findItem(page(), QStringLiteral("pollCreatorName"))->property("text").toString(), QStringLiteral("Ren"));
        QCOMPARE(findItem(page(), QStringLiteral("pollVotes"))->property("text").toString(), QStringLiteral("1 votes"));
        // The close button stays hidden because the poll's creator is u-ren, not this user.
        QVERIFY(!findItem(page(), QStringLiteral("pollCloseButton"))->isVisible());
        click(option);
        QTRY_COMPARE(findItem(page(), QStringLiteral("pollVotes"))->property("text").toString(), QStringLiteral("2 votes"));
        // The list entry carries no group id, so the vote is sent with an empty local_group_id.
        QCOMPARE(params(fake.callsOf(M::Polls::vote).value(0)),
            (Json {{"local_group_id", ""}, {"sender_id", "u-ren"}, {"poll_id", "p1"}, {"option_index", 1}}));
        // Voted: the rows are inert.
        const auto allInert = [&] {
            const QList<QQuickItem *> areas = findAll(page(), QStringLiteral("pollOptionArea"));
            return !areas.isEmpty()
                && std::none_of(areas.begin(), areas.end(), [](QQuickItem *a) { return a->property("enabled").toBool(); });
        };
        QTRY_VERIFY(allInert());
    }

    // A list card words its state and votes in C++: a new language shows on the open list at
    // once, in each language's table text.
    void listCardFollowsTheLanguage_data()
    {
        // Each row pairs a language code with the closed-state text its table must hold.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("closed");
        QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("投票已结束");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW") << QStringLiteral("投票已結束");
    }

    // The list stays open while the language changes, so its state, vote count and page title must
    // update in place to the table's wording.
    void listCardFollowsTheLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, closed);
        fake.async.insert(nameOf(M::Polls::list), [](const QString &) {
            return ScreenFake::ok(Json::array({Json {{"sender_id", "u-ren"}, {"client_message_id", "p1"},
                {"creator_id", "u-ren"}}}));
        });
        fake.sync.insert(nameOf(M::Contacts::simpleInfo), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", "u-ren"}, {"nickname", "Ren"}});
        });
        fake.async.insert(nameOf(M::Polls::detail), [](const QString &) {
            return ScreenFake::ok(poll(Json {{"0", 1}}, Json::array(), "closed", 0, "u-ren"));
        });
        open(QStringLiteral("GroupPollListPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QQuickItem *state = nullptr;
        QTRY_VERIFY((state = findItem(page(), QStringLiteral("pollState"))) && state->isVisible());
        QQuickItem *votes = findItem(page(), QStringLiteral("pollVotes"));
        QVERIFY(votes);
        QCOMPARE(state->property("text").toString(), QStringLiteral("Poll Closed"));
        QCOMPARE(votes->property("text").toString(), QStringLiteral("1 votes"));

        // Restores English when the function returns, including on a failed check.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(code));
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        QTRY_COMPARE(state->property("text").toString(), table.pollClosed());
        // Also checks the literal text, so a wrong entry in the table itself is caught.
        QCOMPARE(state->property("text").toString(), closed);
        QCOMPARE(votes->property("text").toString(), table.votes(1));
        QCOMPARE(findItem(page(), QStringLiteral("pageTitle"))->property("text").toString(),
            table.poll());
        screenshotThemes(window, QStringLiteral("poll-list-") + code);
    }

    // Create Poll open, then the language switched: the deadline chips and the calendar of the
    // custom deadline read in the new language (its month and its weekdays alike).
    void createPollFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }
    // The deadline chips must relabel on the open page. The custom chip's calendar must show
    // weekday names from the new locale.
    void createPollFollowsTheLanguage()
    {
        QFETCH(QString, code);
        open(QStringLiteral("CreatePollPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        // The chips are made again for new labels: each is looked up when read.
        const auto chipText = [this](const char *name) {
            QQuickItem *chip = findItem(page(), QString::fromLatin1(name));
            return chip ? chip->property("text").toString() : QString();
        };
        QCOMPARE(chipText("presetChip24"), QStringLiteral("1 Day"));

        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(code));
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        // presetChip24 and presetChip168 read as one day and one week in the new language.
        QTRY_COMPARE(chipText("presetChip24"), table.oneDay());
        QCOMPARE(chipText("presetChip168"), table.oneWeek());
        QCOMPARE(chipText("customChip"), table.custom());

        click(findItem(page(), QStringLiteral("customChip")));
        QObject *picker = page()->findChild<QObject *>(QStringLiteral("pollDatePicker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());
        QQuickItem *weekdays = findItem(window, QStringLiteral("pollWeekdays"));
        QVERIFY(weekdays);
        // dayName(1) is Monday in QLocale's numbering. Its short form must appear, and the English
        // "Mon" must not.
        const QLocale locale(code);
        QStringList shown;
        // Collects the text of every Text item under the weekday row, retrying until at least one
        // has text.
        QTRY_VERIFY(!(shown = [weekdays] {
            QStringList out;
            QList<QQuickItem *> queue {weekdays};
            while (!queue.isEmpty()) {
                QQuickItem *item = queue.takeFirst();
                if (item->inherits("QQuickText"))
                    out << item->property("text").toString();
                queue += item->childItems();
            }
            return out;
        }()).isEmpty());
        QVERIFY2(shown.contains(locale.dayName(1, QLocale::ShortFormat)), qPrintable(shown.join(u',')));
        QVERIFY2(!shown.contains(QStringLiteral("Mon")), qPrintable(shown.join(u',')));
        screenshotThemes(window, QStringLiteral("poll-calendar-") + code);
        // The picker is closed so that the next test's pop starts without an open popup.
        QMetaObject::invokeMethod(picker, "close");
        QTRY_VERIFY(!picker->property("visible").toBool());
    }

    // A failed list request (500) leaves the list empty, and the empty-state item is shown.
    void emptyListSaysSo()
    {
        fake.async.insert(nameOf(M::Polls::list), [](const QString &) { return ScreenFake::fail(500, "down"); });
        open(QStringLiteral("GroupPollListPage"), {{QStringLiteral("localGroupId"), QStringLiteral("g1")}});
        QQuickItem *empty = findItem(page(), QStringLiteral("pollListEmpty"));
        QTRY_VERIFY(empty && empty->isVisible());
    }

    // A closed poll with two votes on option 0, whose voters are u-ren and u-kai. Only u-ren has a
    // display name; for u-kai the null reply means the raw id is shown.
    void detailShowsVotersOfTheChosenOption()
    {
        fake.async.insert(nameOf(M::Polls::detail), [](const QString &) {
            return ScreenFake::ok(poll(Json {{"0", 2}}, Json::array({0}), "closed"));
        });
        fake.async.insert(nameOf(M::Polls::voters), [](const QString &) {
            return ScreenFake::ok(Json::array({Json {{"voter_id", "u-ren"}, {"vote_time", 1}},
                Json {{"voter_id", "u-kai"}, {"vote_time", 2}}}));
        });
        fake.sync.insert(nameOf(M::Contacts::displayName), [](const QString &id) {
            return ScreenFake::ok(id == QLatin1String("u-ren") ? Json("Ren") : Json(nullptr));
        });
        open(QStringLiteral("PollDetailPage"), {{QStringLiteral("senderId"), QStringLiteral("me")},
                                                  {QStringLiteral("pollId"), QStringLiteral("p1")}});
        QQuickItem *chip = nullptr;
        QTRY_VERIFY((chip = findItem(page(), QStringLiteral("optionChip0"))) && chip->isVisible());
        // The chip shows the letter-prefixed option and its vote count, with two spaces between
        // them.
        QCOMPARE(chip->property("text").toString(), QStringLiteral("A. Pizza  (2)"));
        QVERIFY(findItem(page(), QStringLiteral("detailClosed"))->isVisible());
        click(chip);
        QTRY_VERIFY(findItem(page(), QStringLiteral("voterName")));
        QStringList names;
        for (QQuickItem *row : findAll(page(), QStringLiteral("voterName")))
            names << row->property("text").toString();
        // Names appear in the order the voters were returned.
        QCOMPARE(names, QStringList({"Ren", "u-kai"}));
        QVERIFY(!findItem(page(), QStringLiteral("loadMoreButton"))->isVisible());
        // An option without votes asks nothing and says so.
        click(findItem(page(), QStringLiteral("optionChip1")));
        // Option 1 has no votes, so the page shows its empty note without asking the fake for
        // voters; the call count stays at 1.
        QTRY_VERIFY(findItem(page(), QStringLiteral("noVoters"))->isVisible());
        QCOMPARE(fake.count(nameOf(M::Polls::voters)), 1);
    }
};

QUILLMERE_TEST(TestPollViews)
#include "tst_poll_views.moc"
