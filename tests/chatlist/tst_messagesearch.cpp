/*
 * Tests MessageSearchPageState against a ScreenFake handler. The fake answers the search and
 * conversation-list calls with the fixture JSON held in `found` and `conversations`, and `init`
 * refills both before each test. The fixtures hold one group message with JSON content and one
 * private message whose chat id no conversation lists, so a result can be named either from the
 * list or from its shortened id. The tests cover debouncing of typed queries, naming results,
 * clearing on failure, the static helpers for text, highlight spans, markup and time labels, and a
 * QML page run. Searches are counted by filtering the fake's recorded calls by method name.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "chatlist/MessageSearchPageState.h"


#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Registers the span list with the meta-type system so QFETCH can carry it as a data column in
// highlight_data.
Q_DECLARE_METATYPE(QList<HighlightSpan>)

namespace {

// Builds one search hit in the shape the fake returns; only chat id, chat type and content vary,
// while sender, message id, content type and timestamp are fixed.
Json message(const char *chatId, const char *chatType, const char *content)
{
    return Json::object({{"chat_id", chatId}, {"chat_type", chatType}, {"sender_id", "s1"},
        {"client_message_id", "cm-1"}, {"content", content}, {"content_type", "text"},
        {"timestamp", 1000}});
}

} // namespace

class TestMessageSearch : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Answer to every Conversations::search call; init resets it and a test may replace it between
    // searches.
    Json found;
    // Answer to Conversations::list, from which results take their display name and avatar by
    // chat_id.
    Json conversations;

    // Each recorded call whose text contains the search method name, so the size is the number of
    // searches that reached the handler.
    QStringList searches() const
    {
        return fake.calls.filter(nameOf(M::Conversations::search));
    }

private slots:
    // The lambdas capture this, so each call returns whatever found and conversations hold at that
    // moment, not their values at install time.
    void initTestCase()
    {
        setHandler(&fake);
        // English labels let the view test compare "2 matches" literally.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        fake.sync.insert(
            nameOf(M::Conversations::search), [this](const QString &) { return found; });
        fake.sync.insert(nameOf(M::Conversations::list),
            [this](const QString &) { return conversations; });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        // Per-test counts of searches and list calls start from zero.
        fake.calls.clear();
        found = ScreenFake::ok(Json::array({message("g1", "G", R"({"text":"hello"})"),
            message("ghost-user-identifier", "P", "plain")}));
        // The second entry has no chat_id, so it can match no result and must not disturb naming.
        conversations
            = ScreenFake::ok(Json::array({Json::object({{"chat_id", "g1"}, {"display_name", "Team"},
                                              {"display_avatar", "https://a/t"}}),
                Json::object({{"display_name", "no id"}})}));
    }

    void blankQuerySearchesNothingAndClears_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
    }
    // The first search completes with the two fixture rows; "hel" then starts a debounce that the
    // blank text must cancel, emptying the list and leaving loading off, and the wait past the 10
    // ms interval shows only one search was ever sent.
    void blankQuerySearchesNothingAndClears()
    {
        QFETCH(QString, text);
        MessageSearchPageState s;
        // A 10 ms debounce keeps the QTRY waits short.
        s.setDebounceInterval(10);
        s.onSearchChanged(QStringLiteral("hello"));
        QTRY_COMPARE(s.results()->count(), 2);
        s.onSearchChanged(QStringLiteral("hel"));
        s.onSearchChanged(text); // cancels the pending search
        QCOMPARE(s.results()->count(), 0);
        QVERIFY(!s.loading());
        QTest::qWait(40); // the cancelled search does not run later
        QCOMPARE(searches().size(), 1);
    }

    // Three texts arrive inside one debounce interval; only the last is searched, trimmed to
    // "hel", with limit 100 and offset 0.
    void onlyTheLastTextIsSearched()
    {
        MessageSearchPageState s;
        s.setDebounceInterval(20);
        for (const char *t : {"h", "he", " hel "})
            s.onSearchChanged(QString::fromLatin1(t));
        // Checked straight after the loop, before the debounce timer can fire.
        QCOMPARE(searches().size(), 0);
        QTRY_COMPARE(searches().size(), 1);
        QCOMPARE(searches().first(),
            recordedCall("sync", M::Conversations::search, R"({"keyword":"hel","limit":100,"offset":0})"));
        QCOMPARE(s.query(), QStringLiteral("hel"));
    }

    void resultsAreNamedFromTheConversations()
    {
        // search() is checked without any wait, so its results are in place when it returns,
        // unlike onSearchChanged.
        MessageSearchPageState s;
        s.search(QStringLiteral("x"));
        s.search(QStringLiteral("y"));
        // Read once while a name is recorded.
        QCOMPARE(fake.count(nameOf(M::Conversations::list)), 1);
        auto *m = s.results();
        // Row 0 is the g1 hit: it takes "Team" and its avatar from the matching conversation and
        // is a group because its chat type is "G".
        QCOMPARE(m->data(m->index(0), MessageSearchResultModel::ShownNameRole).toString(),
            QStringLiteral("Team"));
        QCOMPARE(m->data(m->index(0), MessageSearchResultModel::AvatarUrlRole).toString(),
            QStringLiteral("https://a/t"));
        QVERIFY(m->data(m->index(0), MessageSearchResultModel::IsGroupRole).toBool());
        // A conversation the core no longer lists: the shortened id, no avatar.
        QCOMPARE(m->data(m->index(1), MessageSearchResultModel::ShownNameRole).toString(),
            middleEllipsisForTest());
        QCOMPARE(
            m->data(m->index(1), MessageSearchResultModel::AvatarUrlRole).toString(), QString());
        // "plain" is not JSON, so the shown text is the raw content, as in messageText.
        QCOMPARE(m->data(m->index(1), MessageSearchResultModel::TextRole).toString(),
            QStringLiteral("plain"));
    }

    void failedNamesAreAskedAgain()
    {
        // With the list call failing nothing is recorded, so the second search asks for the list
        // again and the count reaches 2.
        conversations = ScreenFake::fail(5, "down");
        MessageSearchPageState s;
        s.search(QStringLiteral("x"));
        s.search(QStringLiteral("x"));
        QCOMPARE(fake.count(nameOf(M::Conversations::list)), 2);
    }

    // An error code, a message whose timestamp is a string, and a bare string are all treated as a
    // failed search.
    void failedSearchShowsNoResults_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no data") << QStringLiteral(R"({"code":3,"message":"x"})");
        QTest::newRow("bad message") << QStringLiteral(R"({"code":0,"data":[{"timestamp":"x"}]})");
        QTest::newRow("not an object") << QStringLiteral(R"("x")");
    }
    void failedSearchShowsNoResults()
    {
        QFETCH(QString, answer);
        MessageSearchPageState s;
        s.search(QStringLiteral("x"));
        // The filled list proves that the later zero comes from clearing, not from an empty start.
        QCOMPARE(s.results()->count(), 2);
        found = Json::parse(answer.toStdString());
        s.search(QStringLiteral("x"));
        QCOMPARE(s.results()->count(), 0);
        QVERIFY(!s.loading());
    }

    // The "text" member is used only when content is a JSON object whose text is a string; in
    // every other row the content comes back unchanged.
    void messageText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("text member") << R"({"text":"hi"})"
                                     << "hi";
        QTest::newRow("no text") << R"({"url":"x"})"
                                 << R"({"url":"x"})";
        QTest::newRow("text not a text") << R"({"text":5})"
                                         << R"({"text":5})";
        QTest::newRow("not json") << "hi {"
                                  << "hi {";
        QTest::newRow("json array") << R"(["text"])"
                                    << R"(["text"])";
    }
    void messageText()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        Message m;
        m.content = content;
        QCOMPARE(MessageSearchPageState::messageText(m), text);
    }

    // Matching ignores case and scans left to right without overlap: in "aaa" the keyword "aa"
    // takes the first two letters and leaves "a" unmatched. An empty keyword or no match gives one
    // unmatched span holding the whole text.
    void highlight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<HighlightSpan>>("spans");
        QTest::newRow("both cases")
            << "hello and HELLO"
            << "Hello" << QList<HighlightSpan> {{"hello", true}, {" and ", false}, {"HELLO", true}};
        QTest::newRow("no overlap") << "aaa"
                                    << "aa" << QList<HighlightSpan> {{"aa", true}, {"a", false}};
        QTest::newRow("empty keyword") << "abc"
                                       << "" << QList<HighlightSpan> {{"abc", false}};
        QTest::newRow("no match") << "abc"
                                  << "x" << QList<HighlightSpan> {{"abc", false}};
        QTest::newRow("whole text") << "Ab"
                                    << "aB" << QList<HighlightSpan> {{"Ab", true}};
    }
    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(QList<HighlightSpan>, spans);
        QCOMPARE(MessageSearchPageState::highlight(text, keyword), spans);
    }

    // The text both outside and inside each match is HTML-escaped, and each match is wrapped in
    // bold with a font tag carrying the given colour's hex name.
    void markupEscapesTheText()
    {
        MessageSearchPageState s;
        QCOMPARE(s.highlightMarkup(
                     QStringLiteral("<b>x</b> & x"), QStringLiteral("x"), QColor("#112233")),
            QStringLiteral("&lt;b&gt;<b><font color=\"#112233\">x</font></b>&lt;/b&gt; &amp; "
                           "<b><font color=\"#112233\">x</font></b>"));
    }

    // Same-day times show as hours and minutes: 3 h 25 min before noon gives 08:35. Ages from one
    // to six days, and future times, show a short weekday; at seven days the label becomes
    // month/day.
    void formatTime_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("label");
        // Seen on Tuesday 2026-12-15 12:00 UTC (the tests run in UTC).
        QTest::newRow("same day") << qint64(3 * 3600000 + 25 * 60000) << "08:35";
        QTest::newRow("one day: a weekday") << qint64(86400000) << "Mon";
        QTest::newRow("three days") << qint64(3 * 86400000) << "Sat";
        QTest::newRow("six days") << qint64(6 * 86400000) << "Wed";
        QTest::newRow("seven days") << qint64(7 * 86400000) << "12/8";
        QTest::newRow("future") << qint64(-2 * 86400000) << "Thu";
    }
    void formatTime()
    {
        QFETCH(qint64, age);
        QFETCH(QString, label);
        // The reference moment is passed to formatTime, so the labels do not depend on the real
        // clock.
        const qint64 now
            = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QCOMPARE(MessageSearchPageState::formatTime(now - age, now), label);
    }

    void viewListsTheMatches()
    {
        // No network picture here: a failed download would warn at a random moment.
        conversations = ScreenFake::ok(Json::array(
            {Json::object({{"chat_id", "g1"}, {"display_name", "Team"}, {"display_avatar", ""}})}));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Any warning from the app's own QML module fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        engine.loadData(pageWindowQml(QStringLiteral("MessageSearchPage {}")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(find(window->contentItem(), QStringLiteral("searchHint")));
        QQuickItem *field = find(window->contentItem(), QStringLiteral("messageSearchField"));
        QVERIFY(field);
        // The search field takes focus on its own when the page opens.
        QTRY_VERIFY(field->hasActiveFocus());
        // Setting the text starts the page's search; the wait lasts until a result row is visible.
        field->setProperty("text", QStringLiteral("hel"));
        QTRY_VERIFY(find(window->contentItem(), QStringLiteral("resultRow")));
        QQuickItem *count = find(window->contentItem(), QStringLiteral("matchCount"));
        QVERIFY(count);
        // The two fixture hits give "2 matches", and the hint is hidden once results are shown.
        QCOMPARE(count->property("text").toString(), QStringLiteral("2 matches"));
        QVERIFY(!find(window->contentItem(), QStringLiteral("searchHint")));
        window->close();
        delete window;
    }

private:
    // Depth-first in child order; an invisible item with the name is passed over but its children
    // are still searched, and the first visible match wins.
    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    static QString middleEllipsisForTest();
};

#include "models/MiddleEllipsis.h"
#include "TestRegistry.h"
// The expected name for the unlisted chat id is computed with middleEllipsis rather than written
// out by hand.
QString TestMessageSearch::middleEllipsisForTest()
{
    return middleEllipsis(QStringLiteral("ghost-user-identifier"));
}

QUILLMERE_TEST(TestMessageSearch)
#include "tst_messagesearch.moc"
