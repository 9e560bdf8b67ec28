// The lines the core writes at a group's events, as the open conversation shows them: the
// user's core against two quillmere-peer users, Ren (the owner) and Cy, each change made on
// Ren's side while the user's conversation stays open.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

#include "TestMethods.h"
#include "TestRegistry.h"

namespace {

constexpr int kLineWait = 10000;

// The text of a shown line without its markup and its isolation marks.
QString plainLine(QQuickItem *line)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = line->property("text").toString();
    text.remove(tag).remove(QChar(0x2068)).remove(QChar(0x2069));
    return text;
}

} // namespace

class GroupLinesInTheView : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    PeerProcess cy;

    // The system lines on screen, from the top of the list down.
    QStringList shownLines(QQuickWindow *window)
    {
        QList<QQuickItem *> lines = shownAll(topItem(window), QStringLiteral("systemMessageText"));
        std::sort(lines.begin(), lines.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList texts;
        for (QQuickItem *line : lines)
            texts << plainLine(line);
        return texts;
    }

    // Markup of the shown line whose text is `text`, empty when none shows.
    QString markupOf(QQuickWindow *window, const QString &text)
    {
        for (QQuickItem *line : shownAll(topItem(window), QStringLiteral("systemMessageText")))
            if (plainLine(line) == text)
                return line->property("text").toString();
        return QString();
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        QVERIFY2(cy.start(env.dir("peer2"), env.dir("network"), QStringLiteral("Cy")),
            qPrintable(cy.error()));
        const std::string failure = befriendPeers(ren, cy);
        QVERIFY2(failure.empty(), failure.c_str());
    }
    void cleanupTestCase()
    {
        ren.stop();
        cy.stop();
        env.stop();
    }

    // Each of Ren's changes adds its one line to the open conversation, in the order they
    // were made, naming who acted and on whom; the names are links to the people.
    void everyChangeAddsItsLineInOrder()
    {
        const Json created = ren.run(QStringLiteral("create-group Climbers %1").arg(env.me));
        QCOMPARE(created.value("code", -1), 0);
        const QString gid
            = QString::fromStdString(created["data"].value("local_group_id", std::string()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Json info = env.call(M::Groups::pageInfo.name, Json(gid.toStdString()));
                return info.value("code", -1) == 0 && info["data"].is_object()
                    && info["data"]["my_member_info"].is_object()
                    && info["data"]["my_member_info"].value("status", std::string()) == "joined";
            }(),
            kLineWait);

        const qsizetype before = env.engine->rootObjects().size();
        env.engine->loadData(pageWindowQml(
            QStringLiteral("GroupChatPage { chatId: \"%1\"; title: \"Climbers\" }").arg(gid), 480, 900));
        QCOMPARE(env.engine->rootObjects().size(), before + 1);
        auto *chat = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
        QVERIFY(chat && QTest::qWaitForWindowExposed(chat));

        QStringList expected {QStringLiteral("Ren created the group")};
        QTRY_COMPARE_WITH_TIMEOUT(shownLines(chat), expected, kLineWait);

        const QString cyId = cy.userId();
        struct Step
        {
            QString command;
            QString line;
        };
        const QList<Step> steps {
            {QStringLiteral("group-info %1 Crag Climbers").arg(gid),
                QStringLiteral("Ren changed the group name to Crag Climbers")},
            {QStringLiteral("invite %1 %2").arg(gid, cyId), QStringLiteral("Ren invited Cy to the group")},
            {QStringLiteral("promote %1 %2").arg(gid, cyId), QStringLiteral("Ren promoted Cy to admin")},
            {QStringLiteral("revoke %1 %2").arg(gid, cyId), QStringLiteral("Ren revoked Cy's admin role")},
            {QStringLiteral("remove %1 %2").arg(gid, cyId), QStringLiteral("Ren removed Cy from the group")},
        };
        for (const Step &step : steps) {
            QCOMPARE(ren.run(step.command).value("code", -1), 0);
            expected << step.line;
            QTRY_COMPARE_WITH_TIMEOUT(shownLines(chat), expected, kLineWait);
        }
        const Json slow = ren.call(M::Groups::setSlowMode,
            Json {{"local_group_id", gid.toStdString()}, {"interval_seconds", 300}});
        QVERIFY2(!slow.contains("error"), slow.dump().c_str());
        expected << QStringLiteral("Ren enabled slow mode (5 minutes per message)");
        QTRY_COMPARE_WITH_TIMEOUT(shownLines(chat), expected, kLineWait);

        // Actor and target are links to the people they name.
        const QString removal = markupOf(chat, QStringLiteral("Ren removed Cy from the group"));
        QVERIFY2(removal.contains(QStringLiteral("\"arg:0\"")) && removal.contains(QStringLiteral("\"arg:1\"")),
            qPrintable(removal));
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-lines"));

        // Under Japanese the same lines read in the Japanese table's words, names kept.
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        QTRY_VERIFY(!shownLines(chat).contains(QStringLiteral("Ren created the group")));
        QVERIFY(shownLines(chat).first().contains(QStringLiteral("Ren")));
        L10n::instance().setLocaleCode(QStringLiteral("en"));

        QCOMPARE(ren.run(QStringLiteral("disband %1").arg(gid)).value("code", -1), 0);
        expected << QStringLiteral("Ren disbanded the group");
        QTRY_COMPARE_WITH_TIMEOUT(shownLines(chat), expected, kLineWait);
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-lines-disbanded"));
        delete chat;
    }
};

QUILLMERE_TEST(GroupLinesInTheView)

#include "tst_group_lines_view.moc"
