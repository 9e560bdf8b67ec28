// The poll screens' states against a scripted core: what the card lets the user do in each state
// of a poll, the requests of the creation form and its refusals, the voters' paging of the
// detail, and the creators of the group's list.

#include "common/Clock.h"
#include "PollFixtures.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "models/User.h"
#include "gen_l10n/L10n.h"
#include "groups/polls/CreatePollPageState.h"
#include "groups/polls/GroupPollListPageState.h"
#include "groups/polls/PollCardState.h"
#include "groups/polls/PollDetailPageState.h"
#include "groups/polls/PollFormat.h"

#include <QClipboard>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

using namespace PollFixture;

namespace {

// This is a fixed epoch time in milliseconds, and every deadline in these tests is an offset from
// it; for example, kNow + 3'600'000 is one hour later.
constexpr qint64 kNow = 1'770'000'000'000; // the tests' clock

// Pinning Clock to kNow makes expiry and the preset deadlines deterministic, and each class's
// cleanupTestCase undoes it with Clock::resetForTests.
void useClock()
{
    Clock::setForTests(kNow);
}

// The helper reads one key from each row's map as a string, so booleans come back as "true" or
// "false" and a missing key comes back as an empty string.
QStringList texts(const QVariantList &rows, const char *key)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value(QString::fromLatin1(key)).toString();
    return out;
}

} // namespace

// --- the card ---

class TestPollCardState : public QObject
{
    Q_OBJECT
    ScreenFake fake;

private slots:
    // Installing the fake as the handler makes every core call land in fake.calls. Setting
    // currentUserId to "me" makes the "me" creator and sender rows count as the user's own.
    void initTestCase()
    {
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        setHandler(&fake);
        useClock();
        Global::currentUserId = QStringLiteral("me");
    }
    // Unhooking the handler and the clock keeps this class's setup from leaking into the classes
    // that run after it.
    void cleanupTestCase()
    {
        Clock::resetForTests();
        setHandler(nullptr);
    }
    // Clearing the async scripts before each test leaves requests recorded but unanswered unless a
    // test scripts them, which is what lets a pending vote or close stay pending.
    void init()
    {
        fake.calls.clear();
        fake.async.clear();
    }

    // The rows pin these rules: a closed status wins over an expired deadline, and a close time of
    // 0 means no deadline. Close Poll shows only on an open poll whose creator, or sender when the
    // creator is empty, is the current user. Having voted blocks a second vote but keeps Close
    // Poll.
    void whatTheUserCanDo_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("closeTime");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("voted");
        QTest::addColumn<bool>("canVote");
        QTest::addColumn<bool>("showClose");
        QTest::addColumn<QString>("stateText");
        QTest::newRow("open, others', not voted") << "" << qint64(0) << "other" << "other" << false
                                                  << true << false << "";
        QTest::newRow("open, mine: Close Poll") << "" << qint64(0) << "me" << "me" << false << true
                                                << true << "";
        QTest::newRow("voted: no second vote") << "" << qint64(0) << "me" << "me" << true << false
                                               << true << "";
        QTest::newRow("no creator: the sender counts") << "" << qint64(0) << "" << "me" << false
                                                       << true << true << "";
        QTest::newRow("no creator, another sender") << "" << qint64(0) << "" << "other" << false
                                                    << true << false << "";
        QTest::newRow("closed") << "closed" << qint64(0) << "me" << "me" << false << false << false
                                << "Poll Closed";
        QTest::newRow("expired") << "" << kNow - 1 << "me" << "me" << false << false << false
                                 << "Poll Expired";
        QTest::newRow("deadline still ahead") << "" << kNow + 60'000 << "me" << "me" << false
                                              << true << true << "";
        QTest::newRow("closed and expired: closed") << "closed" << kNow - 1 << "other" << "other"
                                                    << false << false << false << "Poll Closed";
    }
    void whatTheUserCanDo()
    {
        QFETCH(QString, status);
        QFETCH(qint64, closeTime);
        QFETCH(QString, creator);
        QFETCH(QString, sender);
        QFETCH(bool, voted);
        QFETCH(bool, canVote);
        QFETCH(bool, showClose);
        QFETCH(QString, stateText);
        PollCardState card;
        // The voted rows put option 0 into the user's choices, while the status, close time,
        // creator and sender come straight from the row.
        card.setMessage(QVariant::fromValue(message(poll(Json {{"0", 1}},
            voted ? Json::array({0}) : Json::array(), status.toStdString(), closeTime,
            creator.toStdString()), sender.toStdString())));
        QVERIFY(card.hasPoll());
        QCOMPARE(card.canVote(), canVote);
        QCOMPARE(card.showClose(), showClose);
        QCOMPARE(card.stateText(), stateText);
        // An inert card sends nothing when tapped.
        card.vote(1);
        // Tapping is tried on every row, so the count of sent votes must equal canVote: the tap on
        // a card that cannot vote has to be a no-op.
        QCOMPARE(fake.count(nameOf(M::Polls::vote)), canVote ? 1 : 0);
    }

    // Votes of 1 on option 0 and 3 on option 2 make a total of 4, so the options show 1/4 = 25%,
    // 0% and 3/4 = 75%. The chosen list {2} marks only the third option.
    void resultsAndDeadline()
    {
        PollCardState card;
        card.setMessage(QVariant::fromValue(message(
            poll(Json {{"0", 1}, {"2", 3}}, Json::array({2}), "", kNow + 3'600'000))));
        const QVariantList rows = card.options();
        QCOMPARE(texts(rows, "percentText"), QStringList({"25%", "0%", "75%"}));
        QCOMPARE(texts(rows, "countText"), QStringList({"1", "0", "3"}));
        QCOMPARE(texts(rows, "chosen"), QStringList({"false", "false", "true"}));
        QCOMPARE(card.votesText(), QStringLiteral("4 votes"));
        QVERIFY(card.hasDeadline());
        // The expected deadline is built in the same M/d HH:mm form from local time, one hour
        // after kNow.
        QCOMPARE(card.deadlineText(),
            QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(kNow + 3'600'000), "M/d HH:mm"));

        // The fixture's default poll yields no results on any option and no deadline.
        card.setMessage(QVariant::fromValue(message(poll())));
        for (const QVariant &r : card.options())
            QVERIFY(!r.toMap().value("showResults").toBool());
        QVERIFY(!card.hasDeadline());
    }

    // A message that carries no poll must leave the card empty, and start() must not fetch a
    // detail for it.
    void messageWithoutPollShowsNothing()
    {
        PollCardState card;
        card.setMessage(QVariant::fromValue(message(nullptr)));
        QVERIFY(!card.hasPoll());
        QVERIFY(card.options().isEmpty());
        card.start();
        QCOMPARE(fake.count(nameOf(M::Polls::detail)), 0);
    }

    // The vote request takes its group "g1" and its sender "other" from the message, and the
    // tapped index 2 goes out unchanged as option_index.
    void bubbleCardVotesWithItsGroup()
    {
        PollCardState card;
        card.setMessage(QVariant::fromValue(message(poll(), "other")));
        card.vote(2);
        const QStringList sent = fake.callsOf(M::Polls::vote);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(params(sent.first()),
            (Json {{"local_group_id", "g1"}, {"sender_id", "other"}, {"poll_id", "p1"},
                {"option_index", 2}}));
        // Until the answer, a second tap sends no second vote.
        card.vote(1);
        QCOMPARE(fake.count(nameOf(M::Polls::vote)), 1);
        // The vote was left unanswered, so the card must report that it cannot vote while it
        // waits.
        QVERIFY(!card.canVote());
        // A bubble's card does not fetch: the updated message comes from the conversation.
        QCOMPARE(fake.count(nameOf(M::Polls::detail)), 0);
    }

    // A list card is built from the sender and poll ids alone and fetches the detail itself. It
    // must fetch again after a vote whether the core accepts it (code 0) or refuses it (code 400).
    void listCardFetchesAndRefetchesAfterEveryAnswer_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("vote taken") << 0;
        QTest::newRow("vote refused") << 400;
    }
    void listCardFetchesAndRefetchesAfterEveryAnswer()
    {
        QFETCH(int, code);
        int fetches = 0;
        // The first fetch returns a poll with no votes. The second returns one vote on option 1,
        // chosen by the user, so after the refetch the card shows 0%, 100%, 0% and hasVoted.
        fake.async.insert(nameOf(M::Polls::detail), [&](const QString &) {
            ++fetches;
            return ScreenFake::ok(fetches == 1 ? poll(Json::object(), Json::array(), "", 0, "other")
                                               : poll(Json {{"1", 1}}, Json::array({1}), "", 0, "other"));
        });
        fake.async.insert(nameOf(M::Polls::vote), [&](const QString &) {
            return code == 0 ? ScreenFake::ok() : ScreenFake::fail(code, "refused");
        });
        PollCardState card;
        card.setSenderId(QStringLiteral("other"));
        card.setPollId(QStringLiteral("p1"));
        QVERIFY(!card.hasPoll());
        card.start();
        QVERIFY(waitAnswered(card));
        QVERIFY(card.hasPoll());
        QVERIFY(card.canVote());
        card.vote(1);
        QVERIFY(waitAnswered(card));
        // A list card has no group id of its own, so its vote goes out with an empty
        // local_group_id.
        QCOMPARE(params(fake.callsOf(M::Polls::vote).value(0))["local_group_id"], "");
        QCOMPARE(fetches, 2);
        QVERIFY(card.hasVoted());
        QCOMPARE(texts(card.options(), "percentText"), QStringList({"0%", "100%", "0%"}));
    }

    void listCardKeepsItsRingWhenTheFetchFails()
    {
        fake.async.insert(nameOf(M::Polls::detail),
            [](const QString &) { return ScreenFake::fail(400, "Poll not found"); });
        PollCardState card;
        card.setSenderId(QStringLiteral("other"));
        card.setPollId(QStringLiteral("p1"));
        card.start();
        QVERIFY(waitAnswered(card));
        // A refused fetch leaves the card without a poll rather than with an empty one.
        QVERIFY(!card.hasPoll());
    }

    // Because the close request is left unanswered, the second closePoll must be swallowed. The
    // request carries the message's group and sender.
    void creatorClosesOnce()
    {
        PollCardState card;
        card.setMessage(QVariant::fromValue(message(poll())));
        card.closePoll();
        card.closePoll();
        const QStringList sent = fake.callsOf(M::Polls::close);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(params(sent.first()),
            (Json {{"local_group_id", "g1"}, {"sender_id", "me"}, {"poll_id", "p1"}}));
    }
};

// --- creation ---

class TestCreatePollState : public QObject
{
    Q_OBJECT
    ScreenFake fake;

private slots:
    // No current user is set here, since the creation form's tests do not depend on one.
    void initTestCase()
    {
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        setHandler(&fake);
        useClock();
    }
    void cleanupTestCase()
    {
        Clock::resetForTests();
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        fake.async.clear();
    }

    // The expected column holds one of three outcomes: exact request JSON, "!" followed by the
    // refusal text, or an empty string for a silent refusal with no error.
    void requests_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("expected"); // the request's JSON, or "!error" / "" for nothing
        // The close time 5 passes through unchanged, and the description " Pick " is trimmed. Each
        // option is prefixed with its label and ". ".
        QTest::newRow("defaults") << "Lunch" << QStringList {"Pizza", "Sushi"} << false << false
                                  << R"({"local_group_id":"g1","title":"Lunch","description":"Pick","options":["A. Pizza","B. Sushi"],"mode":"public","multi_select":0,"close_time":5})";
        QTest::newRow("texts trimmed") << "  Lunch \n" << QStringList {"  Pizza ", "\tSushi"}
                                       << false << false
                                       << R"({"local_group_id":"g1","title":"Lunch","description":"Pick","options":["A. Pizza","B. Sushi"],"mode":"public","multi_select":0,"close_time":5})";
        // The empty row is dropped but still uses up its label, so "No" goes out as C, not B.
        QTest::newRow("an empty row leaves a gap") << "Q" << QStringList {"Yes", "", "No"} << false
                                                   << false
                                                   << R"({"local_group_id":"g1","title":"Q","description":"Pick","options":["A. Yes","C. No"],"mode":"public","multi_select":0,"close_time":5})";
        QTest::newRow("anonymous and multiple") << "Q" << QStringList {"a", "b"} << true << true
                                                << R"({"local_group_id":"g1","title":"Q","description":"Pick","options":["A. a","B. b"],"mode":"anonymous","multi_select":1,"close_time":5})";
        // A blank question refuses silently: there is no request and no error text.
        QTest::newRow("empty question: nothing") << "   " << QStringList {"a", "b"} << false
                                                 << false << "";
        // The second row is blank after trimming, which leaves one option and gives the two-option
        // error.
        QTest::newRow("one option") << "Q" << QStringList {"a", "  "} << false << false
                                    << "!At least 2 options required";
        // Duplicates are compared after trimming, so "Yes" and " Yes " clash.
        QTest::newRow("duplicates after trimming") << "Q" << QStringList {"Yes", " Yes "} << false
                                                   << false << "!Options must be unique";
        QStringList many;
        for (int i = 0; i < 26; ++i)
            many << QStringLiteral("o%1").arg(i);
        QTest::newRow("rows past 24 are numbered")
            << "Q" << many << false << false
            << R"({"local_group_id":"g1","title":"Q","description":"Pick","options":["A. o0","B. o1","C. o2","D. o3","E. o4","F. o5","G. o6","H. o7","J. o8","K. o9","L. o10","M. o11","N. o12","P. o13","Q. o14","R. o15","S. o16","T. o17","U. o18","V. o19","W. o20","X. o21","Y. o22","Z. o23","25. o24","26. o25"],"mode":"public","multi_select":0,"close_time":5})";
    }
    void requests()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        QFETCH(bool, anonymous);
        QFETCH(bool, multi);
        QFETCH(QString, expected);
        // The error stays empty unless the builder reports a refusal through this pointer.
        QString error;
        const std::optional<CoreApi::Polls::NewPoll> request = CreatePollPageState::buildRequest(
            QStringLiteral("g1"), title, QStringLiteral(" Pick "), rows, anonymous, multi, 5, &error);
        if (expected.isEmpty()) {
            QVERIFY(!request);
            QVERIFY(error.isEmpty());
        } else if (expected.startsWith('!')) {
            QVERIFY(!request);
            QCOMPARE(error, expected.mid(1));
        } else {
            QVERIFY(request);
            // The comparison is on the dumped text, so the key order and spacing are pinned as
            // well as the values.
            QCOMPARE(QString::fromStdString(request->toJson().dump()), expected);
        }
    }

    // The default deadline is 24 hours (86'400'000 ms) after kNow, and presets are counted in
    // hours. The 720-hour case needs 720LL because 720 × 3'600'000 = 2'592'000'000 overflows a
    // 32-bit int.
    void deadlines()
    {
        CreatePollPageState s;
        QCOMPARE(s.closeTimeMs(), kNow + 86'400'000);
        s.choosePreset(1);
        QCOMPARE(s.closeTimeMs(), kNow + 3'600'000);
        s.choosePreset(720);
        QCOMPARE(s.closeTimeMs(), kNow + 720LL * 3'600'000);

        QSignalSpy dates(&s, &CreatePollPageState::datePickerRequested);
        QSignalSpy times(&s, &CreatePollPageState::timePickerRequested);
        // The date picker is asked for with a minimum of today, a maximum of today plus 90 days,
        // and a starting date of tomorrow.
        s.pickCustomTime();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(kNow);
        QCOMPARE(dates.size(), 1);
        QCOMPARE(dates.first().at(0).toDate(), now.date());
        QCOMPARE(dates.first().at(1).toDate(), now.date().addDays(90));
        QCOMPARE(dates.first().at(2).toDate(), now.date().addDays(1));
        // Outside the range nothing goes on.
        s.chooseDate(now.date().addDays(91));
        // A date past the maximum, today plus 91 days, must not open the time picker.
        QCOMPARE(times.size(), 0);
        s.chooseDate(now.date());
        // Choosing today opens the time picker, preset to the hour and minute of kNow.
        QCOMPARE(times.size(), 1);
        QCOMPARE(times.first().at(0).toInt(), now.time().hour());
        QCOMPARE(times.first().at(1).toInt(), now.time().minute());
        // A time earlier today is taken as it is.
        s.chooseTime(0, 7);
        QVERIFY(s.hasCustomDeadline());
        const QDateTime chosen(now.date(), QTime(0, 7));
        QCOMPARE(s.closeTimeMs(), chosen.toMSecsSinceEpoch());
        // The chip shows the custom time with an unpadded hour, so 0:07 reads "0:07".
        QCOMPARE(s.customChipText(),
            QStringLiteral("%1/%2 0:07").arg(now.date().month()).arg(now.date().day()));
        // Picking a preset drops the custom deadline, and the chip falls back to "Custom".
        s.choosePreset(6);
        QVERIFY(!s.hasCustomDeadline());
        QCOMPARE(s.customChipText(), QStringLiteral("Custom"));
        QCOMPARE(s.closeTimeMs(), kNow + 6 * 3'600'000);
    }

    // The form starts with two rows and cannot go below two, so removing row 0 there does nothing.
    void rows()
    {
        CreatePollPageState s;
        PollOptionModel *m = s.optionModel();
        QCOMPARE(m->count(), 2);
        QVERIFY(!s.canRemoveOption());
        s.removeOption(0);
        QCOMPARE(m->count(), 2);
        // The loop adds 22 rows, raising the count from 2 to maxRows; the check after it expects
        // 24.
        for (int i = 2; i < CreatePollPageState::maxRows; ++i)
            s.addOption();
        QCOMPARE(m->count(), 24);
        QVERIFY(!s.canAddOption());
        s.addOption();
        QCOMPARE(m->count(), 24);
        s.setOptionText(0, QStringLiteral("first"));
        s.setOptionText(2, QStringLiteral("third"));
        // Removing row 1 moves "third" up to index 1, and that row is relabeled B.
        s.removeOption(1);
        QCOMPARE(m->count(), 23);
        QCOMPARE(m->texts().mid(0, 2), QStringList({"first", "third"}));
        QCOMPARE(m->data(m->index(1), PollOptionModel::LabelRole).toString(), QStringLiteral("B"));
    }

    // The send is not scripted, so it never answers and sending() stays true. The close time is
    // the default 24 hours after kNow.
    void sendsOnceAndClosesOnlyOnSuccess()
    {
        CreatePollPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.setTitle(QStringLiteral("Lunch"));
        s.setOptionText(0, QStringLiteral("Pizza"));
        s.setOptionText(1, QStringLiteral("Sushi"));
        // No answer yet: a second press sends nothing more.
        s.submit();
        // This press comes while the first send is still pending, so it must not send again.
        s.submit();
        QCOMPARE(fake.count(nameOf(M::Polls::send)), 1);
        QVERIFY(s.sending());
        QCOMPARE(params(fake.callsOf(M::Polls::send).first())["close_time"],
            kNow + 86'400'000);
    }

    // A send refused with 403 must turn sending() off and leave the title and option texts as they
    // were.
    void refusedSendKeepsTheForm()
    {
        fake.async.insert(nameOf(M::Polls::send),
            [](const QString &) { return ScreenFake::fail(403, "Not a member"); });
        CreatePollPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.setTitle(QStringLiteral("Lunch"));
        s.setOptionText(0, QStringLiteral("Pizza"));
        s.setOptionText(1, QStringLiteral("Sushi"));
        s.submit();
        QVERIFY(waitAnswered(s));
        QVERIFY(!s.sending());
        QCOMPARE(s.title(), QStringLiteral("Lunch"));
        QCOMPARE(s.optionModel()->texts(), QStringList({"Pizza", "Sushi"}));
        // And it can be sent again.
        s.submit();
        // After the refusal the form is not pending any more, so a second submit sends again.
        QCOMPARE(fake.count(nameOf(M::Polls::send)), 2);
    }

    // In the accepted texts, the title line may start with "# ", a blank line follows, then an
    // optional description and another blank line. Options are marked "- " or "1. ". The refused
    // and blank rows expect the prepared "Old", "Old d" and x, y, z to remain.
    void import_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("six lines") << "Lunch\n\nPick one\n\n- Pizza\n- Sushi" << "Lunch"
                                   << "Pick one" << QStringList {"Pizza", "Sushi"};
        QTest::newRow("no description, many options")
            << "# Where?\n\n1. a\n2. b\n3. c\n4. d" << "Where?" << ""
            << QStringList {"a", "b", "c", "d"};
        QTest::newRow("no blank line: refused, form kept") << "Lunch\n- a\n- b" << "Old" << "Old d"
                                                           << QStringList {"x", "y", "z"};
        QTest::newRow("one option: refused") << "Lunch\n\n- a" << "Old" << "Old d"
                                             << QStringList {"x", "y", "z"};
        QTest::newRow("blank text: nothing") << "  \n " << "Old" << "Old d"
                                             << QStringList {"x", "y", "z"};
    }
    void import()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, rows);
        CreatePollPageState s;
        // The form is filled with values that differ from the defaults (three rows, anonymous, a
        // 72-hour preset) so the test can show which of them an import replaces.
        s.setTitle(QStringLiteral("Old"));
        s.setDescription(QStringLiteral("Old d"));
        s.addOption();
        s.setOptionText(0, QStringLiteral("x"));
        s.setOptionText(1, QStringLiteral("y"));
        s.setOptionText(2, QStringLiteral("z"));
        s.setAnonymous(true);
        s.choosePreset(72);
        s.importText(text);
        QCOMPARE(s.title(), title);
        QCOMPARE(s.description(), description);
        QCOMPARE(s.optionModel()->texts(), rows);
        // The switches and the deadline stay.
        QVERIFY(s.anonymous());
        QCOMPARE(s.deadlineHours(), 72);
    }

    void importStartsFromTheClipboard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("  Lunch\n\n- a\n- b \n"));
        CreatePollPageState s;
        // The clipboard text is trimmed at both ends, so the leading spaces and the trailing " \n"
        // after "- b" are gone.
        QCOMPARE(s.importStartText(), QStringLiteral("Lunch\n\n- a\n- b"));
    }
};

// --- detail ---

class TestPollDetailState : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // This is the poll the detail script answers with; init resets it before each test.
    Json detail;
    QList<Json> voterPages; // answers of "poll.getVoters" in order; empty: a failure
    // This counts the displayName lookups, so tests can see when a name was reused instead of
    // asked for again.
    int names = 0;

    // The helper builds n voters with ids v<from> up to v<from+n-1> and vote_time equal to the
    // index; n of 0 gives an empty page.
    static Json voters(int from, int n)
    {
        Json list = Json::array();
        for (int i = from; i < from + n; ++i)
            list.push_back(Json {{"voter_id", "v" + std::to_string(i)}, {"vote_time", i}});
        return list;
    }

    // It warns instead of using QVERIFY, because QVERIFY returns void and cannot be used in a
    // function that returns a value.
    std::unique_ptr<PollDetailPageState> open()
    {
        auto s = std::make_unique<PollDetailPageState>();
        s->setSenderId(QStringLiteral("me"));
        s->setPollId(QStringLiteral("p1"));
        s->start();
        if (!waitAnswered(*s))
            qWarning("the poll did not load");
        return s;
    }
    // This collects the offset of each recorded voters request, in the order they were sent.
    QList<int> offsets() const
    {
        QList<int> out;
        for (const QString &p : fake.callsOf(M::Polls::voters))
            out << params(p)["offset"].get<int>();
        return out;
    }

private slots:
    // The scripts are installed once for the whole class. The voters script hands out the queued
    // pages in order and fails with 500 once the queue is empty. displayName answers null for v1
    // and "Name <id>" for everyone else.
    void initTestCase()
    {
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        setHandler(&fake);
        fake.async.insert(nameOf(M::Polls::detail),
            [this](const QString &) { return ScreenFake::ok(detail); });
        fake.async.insert(nameOf(M::Polls::voters), [this](const QString &) {
            return voterPages.isEmpty() ? ScreenFake::fail(500, "down") : ScreenFake::ok(voterPages.takeFirst());
        });
        fake.sync.insert(nameOf(M::Contacts::displayName), [this](const QString &id) {
            ++names;
            return id == QLatin1String("v1") ? ScreenFake::ok(nullptr) : ScreenFake::ok(("Name " + id).toStdString());
        });
    }
    void cleanupTestCase()
    {
        Clock::resetForTests();
        setHandler(nullptr);
    }
    // Unlike the other classes, init keeps the async scripts because they were installed only
    // once. The default detail has 3 votes on option 0 and 45 on option 2, with the user's vote on
    // option 0.
    void init()
    {
        fake.calls.clear();
        voterPages.clear();
        names = 0;
        detail = poll(Json {{"0", 3}, {"2", 45}}, Json::array({0}), "", 0, "me");
    }

    // Only option 0 has votes, so it shows 100% while the others show 0%. The chip label puts two
    // spaces before the vote count.
    void summary()
    {
        const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
        detail = poll(Json {{"0", 3}}, Json::array({0}), "closed", at.toMSecsSinceEpoch());
        auto s = open();
        QVERIFY(s->hasPoll());
        QCOMPARE(s->modeText(), QStringLiteral("Public"));
        QCOMPARE(s->votesText(), QStringLiteral("3 votes"));
        QCOMPARE(s->closeTimeText(), QStringLiteral("Close Time: 2026-03-07 09:05"));
        QVERIFY(s->isClosed());
        QCOMPARE(texts(s->options(), "chipLabel"),
            QStringList({"A. Pizza  (3)", "B. Sushi  (0)", "C. Salad  (0)"}));
        QCOMPARE(texts(s->options(), "percentText"), QStringList({"100%", "0%", "0%"}));
    }

    void noVotesShowsZeroEverywhere()
    {
        detail = poll();
        auto s = open();
        QCOMPARE(texts(s->options(), "percentText"), QStringList({"0%", "0%", "0%"}));
        // With no close time the close text is empty, not a formatted epoch.
        QCOMPARE(s->closeTimeText(), QString());
        QVERIFY(!s->isClosed());
    }

    // Voters are requested only for a public poll and only for an option that has votes.
    void selecting_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("requests");
        QTest::newRow("an option with votes loads them") << "public" << 0 << 1;
        QTest::newRow("an option without votes asks nothing") << "public" << 1 << 0;
        QTest::newRow("an anonymous poll asks nothing") << "anonymous" << 0 << 0;
    }
    void selecting()
    {
        QFETCH(QString, mode);
        QFETCH(int, option);
        QFETCH(int, requests);
        // Only option 0 has votes here, so selecting option 1 must not ask for voters.
        detail = poll(Json {{"0", 3}}, Json::array(), "", 0, "me", mode.toStdString());
        voterPages << voters(0, 3);
        auto s = open();
        s->toggleOption(option);
        QCOMPARE(s->selectedOption(), option);
        QCOMPARE(fake.count(nameOf(M::Polls::voters)), requests);
        if (requests)
            QVERIFY(waitAnswered(*s));
        QCOMPARE(s->votersLoaded(), requests > 0);
        QCOMPARE(s->isAnonymous(), mode == QLatin1String("anonymous"));
    }

    void reselectingShowsTheLoadedVoters()
    {
        voterPages << voters(0, 3);
        auto s = open();
        s->toggleOption(0);
        QVERIFY(waitAnswered(*s));
        // v1's null display name falls back to the plain id.
        QCOMPARE(texts(s->voters(), "name"), QStringList({"Name v0", "v1", "Name v2"}));
        s->toggleOption(0);
        QCOMPARE(s->selectedOption(), -1);
        s->toggleOption(0);
        QCOMPARE(texts(s->voters(), "voterId"), QStringList({"v0", "v1", "v2"}));
        QCOMPARE(fake.count(nameOf(M::Polls::voters)), 1);
        // Deselecting and reselecting reuses the loaded voters: there is still one request and the
        // name count is still 3.
        QCOMPARE(names, 3);
    }

    // Each voter by the name the user knows them by: the user's own vote by the user's own
    // nickname, a contact by the contact's name, a member of the group who is no friend by
    // the core's record of them; one nobody knows by the identifier.
    void votersNamedWhoeverTheyAre()
    {
        User self;
        self.userId = QStringLiteral("me-7");
        self.nickname = QStringLiteral("Aiko");
        // The current user is saved so the guard below can put it back.
        const std::optional<User> before = Global::currentUser;
        Global::setCurrentUser(self);
        // The script answers only a request for exactly ["v1"] and returns an empty object for
        // anything else, so "Kai" can appear only if v1 is asked for in a request of its own.
        fake.sync.insert(nameOf(M::Contacts::userSimpleInfos), [](const QString &ids) {
            const Json asked = Json::parse(ids.toStdString());
            Json out = Json::object();
            if (asked == Json::array({"v1"}))
                out["v1"] = Json {{"user_id", "v1"}, {"nickname", "Kai"}, {"remark", ""}};
            return ScreenFake::ok(out);
        });
        const auto contacts = fake.sync.value(nameOf(M::Contacts::displayName));
        // The guard restores both scripts and the user even when a failed check returns from the
        // test early.
        const auto restore = qScopeGuard([&] {
            fake.sync.remove(nameOf(M::Contacts::userSimpleInfos));
            fake.sync.insert(nameOf(M::Contacts::displayName), contacts);
            Global::setCurrentUser(before);
        });
        Json page = voters(0, 2);
        page.push_back(Json {{"voter_id", "me-7"}, {"vote_time", 9}});
        page.push_back(Json {{"voter_id", "ghost"}, {"vote_time", 10}});
        // This displayName script knows only v0 and echoes the id for everyone else.
        fake.sync.insert(nameOf(M::Contacts::displayName), [](const QString &id) {
            // The core answers with the identifier for anybody who is no contact.
            return ScreenFake::ok(id == QLatin1String("v0") ? std::string("Name v0") : id.toStdString());
        });
        voterPages << page;
        auto s = open();
        s->toggleOption(0);
        QVERIFY(waitAnswered(*s));
        // The names come back in the page's order: contact, group record, own nickname, and the
        // bare id.
        QCOMPARE(texts(s->voters(), "name"), QStringList({"Name v0", "Kai", "Aiko", "ghost"}));
    }

    // Pages hold 20 voters. A full last page leads to one more request, which comes back empty,
    // while a short page ends the paging.
    void paging_data()
    {
        QTest::addColumn<int>("voterCount");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("20: one more empty page") << 20 << QList<int> {0, 20};
        QTest::newRow("45: three pages") << 45 << QList<int> {0, 20, 40};
        QTest::newRow("19: one page") << 19 << QList<int> {0};
    }
    void paging()
    {
        QFETCH(int, voterCount);
        QFETCH(QList<int>, offsets);
        // The loop scripts one page per step of 20. For 20 voters that is a page of 20 and then an
        // empty page at offset 20; for 45 it is pages of 20, 20 and 5.
        for (int from = 0; from <= voterCount; from += 20)
            voterPages << voters(from, std::min(20, voterCount - from));
        auto s = open();
        s->toggleOption(2);
        QVERIFY(waitAnswered(*s));
        // The loop stops only when the last page came back shorter than 20.
        while (s->selectedHasMore()) {
            s->loadMore();
            QVERIFY(waitAnswered(*s));
        }
        QCOMPARE(this->offsets(), offsets);
        QCOMPARE(s->voters().size(), voterCount);
    }

    // With no pages queued, option 0 fails first. Option 2 (45 votes) then also sends a request
    // and fails. Reselecting option 0 tries again from offset 0, which gives three requests, all
    // at offset 0.
    void aFailedPageIsTriedAgain()
    {
        auto s = open();
        s->toggleOption(0); // no page scripted: the load fails
        QVERIFY(waitAnswered(*s));
        QVERIFY(!s->votersLoaded());
        QVERIFY(!s->selectedLoading());
        s->toggleOption(2);
        QVERIFY(waitAnswered(*s));
        voterPages << voters(0, 3);
        s->toggleOption(0);
        QVERIFY(waitAnswered(*s));
        QCOMPARE(s->voters().size(), 3);
        QCOMPARE(this->offsets(), QList<int>({0, 0, 0}));
    }

    void oneLoadPerOptionAtATime()
    {
        auto s = open();
        // With the voters script removed the requests never answer, so select, deselect and select
        // must together send only one.
        fake.async.remove(nameOf(M::Polls::voters)); // the loads never answer
        s->toggleOption(0);
        s->toggleOption(0);
        s->toggleOption(0);
        QCOMPARE(fake.count(nameOf(M::Polls::voters)), 1);
        QVERIFY(s->selectedLoading());
        // init does not reinstall this script, so the test puts it back itself for the tests that
        // follow.
        fake.async.insert(nameOf(M::Polls::voters), [this](const QString &) {
            return voterPages.isEmpty() ? ScreenFake::fail(500, "down") : ScreenFake::ok(voterPages.takeFirst());
        });
    }
};

// --- the group's list ---

class TestGroupPollListState : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // This is the whole answer the list script returns, including its code and message, not just
    // the data.
    Json envelope;
    // These are the contacts known to simpleInfo by id; any other id gets a 404.
    QHash<QString, Json> people;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        fake.async.insert(nameOf(M::Polls::list),
            [this](const QString &) { return envelope; });
        fake.sync.insert(nameOf(M::Contacts::simpleInfo), [this](const QString &id) {
            return people.contains(id) ? ScreenFake::ok(people.value(id)) : ScreenFake::fail(404, "no");
        });
    }
    void cleanupTestCase()
    {
        Clock::resetForTests();
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        people.clear();
    }

    // Twelve polls come from three distinct creators, so there must be three lookups in all, the
    // first for u-aiko because it leads the list. The request asks for offset 0 with limit 50.
    void oneLookupPerCreatorInTheCoresOrder()
    {
        Json list = Json::array();
        for (int i = 0; i < 10; ++i)
            list.push_back(Json {{"sender_id", "u-aiko"}, {"client_message_id", "p" + std::to_string(i)},
                {"creator_id", "u-aiko"}});
        list.push_back(Json {{"sender_id", "u-12345678901"}, {"client_message_id", "q"},
            {"creator_id", "u-12345678901"}});
        list.push_back(Json {{"sender_id", "abcde"}, {"client_message_id", "r"}, {"creator_id", "abcde"}});
        people.insert("u-aiko", Json {{"user_id", "u-aiko"}, {"nickname", "Aiko"}, {"remark", "Boss"},
            {"avatar_url", "https://x/a.png"}});
        envelope = ScreenFake::ok(list);
        GroupPollListPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.start();
        QVERIFY(waitAnswered(s));
        QVERIFY(!s.loading());
        QCOMPARE(fake.count(nameOf(M::Contacts::simpleInfo)), 3);
        QCOMPARE(fake.callsOf(M::Contacts::simpleInfo).first(), QStringLiteral("u-aiko"));
        QCOMPARE(params(fake.callsOf(M::Polls::list).first()),
            (Json {{"local_group_id", "g1"}, {"offset", 0}, {"limit", 50}}));
        const QVariantList rows = s.rows();
        QCOMPARE(rows.size(), 12);
        QCOMPARE(texts(rows, "pollId").mid(0, 3), QStringList({"p0", "p1", "p2"}));
        // A contact's remark is preferred over the nickname for the row's name.
        QCOMPARE(rows.at(0).toMap().value("name").toString(), QStringLiteral("Boss"));
        QCOMPARE(rows.at(0).toMap().value("avatarUrl").toString(), QStringLiteral("https://x/a.png"));
        // Creators the lookup refuses are shown by their id cut to its first 8 characters, so
        // "u-12345678901" becomes "u-123456" and "abcde" stays whole.
        QCOMPARE(rows.at(10).toMap().value("name").toString(), QStringLiteral("u-123456"));
        QCOMPARE(rows.at(11).toMap().value("name").toString(), QStringLiteral("abcde"));
    }

    // Each answer gives no rows: an empty list, data that is not a list, a refusal, and data
    // missing altogether.
    void nothingToShow_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an empty list") << R"({"code":0,"message":"","data":[]})";
        QTest::newRow("not a list") << R"({"code":0,"message":"","data":{"polls":[]}})";
        QTest::newRow("refused") << R"({"code":400,"message":"no","data":null})";
        QTest::newRow("no data") << R"({"code":0,"message":""})";
    }
    void nothingToShow()
    {
        QFETCH(QString, answer);
        envelope = Json::parse(answer.toStdString());
        GroupPollListPageState s;
        s.start();
        QVERIFY(waitAnswered(s));
        QVERIFY(!s.loading());
        QVERIFY(s.rows().isEmpty());
        // With no rows there is no creator to look up, so simpleInfo is never asked.
        QCOMPARE(fake.count(nameOf(M::Contacts::simpleInfo)), 0);
    }
};

QUILLMERE_TEST(TestPollCardState)
QUILLMERE_TEST(TestCreatePollState)
QUILLMERE_TEST(TestPollDetailState)
QUILLMERE_TEST(TestGroupPollListState)
#include "tst_poll_states.moc"
