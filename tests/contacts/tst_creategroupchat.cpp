/*
 * Tests group-chat creation, first through CreateChatPageState on its own and then through the
 * create screen loaded in a QML window. A ScreenFake is installed as the handler. It records every
 * call and answers the async group-create method with the reply field. init resets reply to a
 * success naming group lg-1 "Team", and the failure and odd-shape cases overwrite it before
 * creating. The state tests check trimming, member order, that a press while creating sends
 * nothing, and how finished, creating and canCreate follow the answer. The view tests drive the
 * name field, the Create button and the keyboard, then inspect the recorded calls, the opened
 * conversation and the toast.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "contacts/CreateChatPageState.h"

#include "ui/Toast.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

class TestCreateGroupChat : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Answer given to every group create; the handler lambda reads it at call time, so assigning
    // it before createChat decides that call's outcome.
    Json reply;

    QStringList creates() const
    {
        // Keeps only entries containing the group-create prefix built with empty params, so each
        // entry is that prefix followed by the params JSON that was sent.
        return fake.calls.filter(recordedCall("async", M::Groups::create, QString()));
    }

    // The create screen in a window of its own, with no contacts to pick; null unless shown.
    QQuickWindow *openCreatePage(QQmlApplicationEngine &engine)
    {
        // The selector fetches its contacts synchronously; an empty object leaves it nothing to
        // list.
        fake.sync.insert(nameOf(M::Groups::contactSelectData),
            [](const QString &) { return ScreenFake::ok(Json::object()); });
        // Lets the page's module imports resolve from the resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(QStringLiteral("CreateChatPage {}")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        // Null when the first root object is missing, is not a window, or is never exposed; each
        // caller QVERIFYs the result.
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Every call made by the state goes to the fake for the whole class; cleanupTestCase
        // unhooks it.
        setHandler(&fake);
        // English by default; the keyboard test switches language and its scope guard switches
        // back.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // Captures this rather than a copy of reply, so later assignments take effect.
        fake.async.insert(
            nameOf(M::Groups::create), [this](const QString &) { return reply; });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        // Each test counts recorded calls from zero.
        fake.calls.clear();
        // Default answer is a success; the view test expects a conversation with this id and name
        // to open.
        reply = ScreenFake::ok(Json::object({{"local_group_id", "lg-1"}, {"name", "Team"}}));
    }

    void blankNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("tab and newline") << QStringLiteral("\t\n");
    }
    void blankNameIsRefused()
    {
        // Each row's name is empty after trimming, so nothing at all may be recorded and creating
        // stays false.
        QFETCH(QString, name);
        CreateChatPageState s;
        s.createChat(name, QStringLiteral("d"));
        QVERIFY(!s.creating());
        QCOMPARE(fake.calls.size(), 0);
    }

    void sendsTrimmedFieldsAndMembersInOrder_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no members")
            << QStringList()
            << R"({"group_name":"Team","group_avatar":"","description":"About us","invited_members":[]})";
        QTest::newRow("two members")
            << QStringList {"u2", "u1"}
            << R"({"group_name":"Team","group_avatar":"","description":"About us","invited_members":["u2","u1"]})";
    }
    void sendsTrimmedFieldsAndMembersInOrder()
    {
        QFETCH(QStringList, members);
        QFETCH(QString, expected);
        CreateChatPageState s;
        // Members are sent in selection order, u2 before u1, not sorted.
        s.setSelection(members);
        QSignalSpy done(&s, &CreateChatPageState::finished);
        // Both fields are trimmed: "  Team " becomes "Team" and "\nAbout us  " becomes "About us";
        // the avatar goes out as an empty string.
        s.createChat(QStringLiteral("  Team "), QStringLiteral("\nAbout us  "));
        // creating turns true at once, before the answer arrives.
        QVERIFY(s.creating());
        s.createChat(QStringLiteral("Team"), QString()); // a second press while creating
        QVERIFY(done.wait());
        // finished carries true on success.
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(!s.creating());
        // Exactly one call is compared, which proves the press while creating sent nothing.
        QCOMPARE(
            creates(), QStringList {recordedCall("async", M::Groups::create, QString()) + expected});
    }

    void failureKeepsTheSelection_data()
    {
        // Two answers carry a nonzero code and one carries the code as a string; all three count
        // as failure.
        QTest::addColumn<QString>("answer");
        QTest::newRow("timeout") << QStringLiteral(
            R"({"code":100000,"message":"Service timeout"})");
        QTest::newRow("refused") << QStringLiteral(R"({"code":3,"message":"Not allowed"})");
        QTest::newRow("unreadable code") << QStringLiteral(R"({"code":"0","data":null})");
    }
    void failureKeepsTheSelection()
    {
        QFETCH(QString, answer);
        // Overrides the default success for this row only, since init restores it.
        reply = Json::parse(answer.toStdString());
        CreateChatPageState s;
        s.setSelection({QStringLiteral("u1")});
        QSignalSpy done(&s, &CreateChatPageState::finished);
        s.createChat(QStringLiteral("Team"), QString());
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(!s.creating());
        // The chosen members survive a failure, so the user can retry without picking again.
        QCOMPARE(s.selectedUserIds(), QStringList {QStringLiteral("u1")});
        // Create is available again.
        s.createChat(QStringLiteral("Team"), QString());
        // One failed call plus the retry gives two.
        QCOMPARE(creates().size(), 2);
    }

    // The core created the group even when its answer names none: never again.
    void successOfAnyShapeEndsCreating_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("group") << QStringLiteral(
            R"({"code":0,"data":{"local_group_id":"lg-1","name":"Team"}})");
        QTest::newRow("no group") << QStringLiteral(R"({"code":0,"data":null})");
        QTest::newRow("no group id") << QStringLiteral(R"({"code":0,"data":{"name":"Team"}})");
        QTest::newRow("unreadable group") << QStringLiteral(R"({"code":0,"data":[1]})");
    }
    // Any answer with code 0 finishes with true, whatever its data, and canCreate stays false
    // afterwards, so the form never sends a second create.
    void successOfAnyShapeEndsCreating()
    {
        QFETCH(QString, answer);
        reply = Json::parse(answer.toStdString());
        CreateChatPageState s;
        QSignalSpy done(&s, &CreateChatPageState::finished);
        // A fresh state with no members may create; a press turns this off at once.
        QVERIFY(s.canCreate());
        s.createChat(QStringLiteral("Team"), QString());
        QVERIFY(!s.canCreate());
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(!s.creating());
        QVERIFY(!s.canCreate());
        s.createChat(QStringLiteral("Team"), QString());
        // Lets any call queued by the last press reach the fake before counting.
        QCoreApplication::processEvents();
        QCOMPARE(creates().size(), 1);
    }

    // The selector's list header is made from a component the script makes: the list owns
    // it, so a garbage collection leaves it (a freed one crashed the list's next layout).
    void selectorHeaderOutlivesACollection()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = openCreatePage(engine);
        QVERIFY(window);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = findVisible(window->contentItem(), QStringLiteral("selectorFriends"))));
        // The QPointer turns null if the header object is destroyed, which the later checks
        // detect.
        const QPointer<QObject> header = list->property("header").value<QObject *>();
        QVERIFY(header);
        QTRY_VERIFY(list->property("headerItem").value<QObject *>());
        // Three collection rounds, each followed by delivering deferred deletes, so anything the
        // collector released is actually destroyed before the header is checked.
        for (int i = 0; i < 3; ++i) {
            engine.collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(header);
        // The list must still refer to that same header object, not a replacement.
        QCOMPARE(list->property("header").value<QObject *>(), header.data());
        window->close();
        delete window;
    }

    // As a user: type a name, press Create twice; one group, and its
    // conversation takes the form's place.
    void viewCreatesOneGroupAndOpensIt()
    {
        // The contact selector's list makes all its parts: nothing refused on the way.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Component is not ready|invalid context")));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openCreatePage(engine);
        QVERIFY(window);
        // The page's own state object, so finished can be spied on.
        auto *state = window->findChild<CreateChatPageState *>();
        QVERIFY(state);
        QSignalSpy done(state, &CreateChatPageState::finished);
        QQuickItem *create = nullptr;
        QTRY_VERIFY((create = findVisible(window->contentItem(), QStringLiteral("createButton"))));
        QQuickItem *name = findVisible(window->contentItem(), QStringLiteral("groupNameField"));
        QVERIFY(name);
        // Sets the text directly, with no key events.
        name->setProperty("text", QStringLiteral("Team"));
        click(window, create);
        click(window, create);
        // The clicks wait for the window's frames, in which the creation may already finish.
        QTRY_COMPARE(done.size(), 1);
        // Gives a second create queued by the second click the chance to be recorded before
        // counting.
        QCoreApplication::processEvents();
        QCOMPARE(creates().size(), 1);
        QQuickItem *chat = nullptr;
        QTRY_VERIFY((chat = findVisible(window->contentItem(), QStringLiteral("groupChatPage"))));
        // The id and title come from the default reply's local_group_id and name.
        QCOMPARE(chat->property("chatId").toString(), QStringLiteral("lg-1"));
        QCOMPARE(chat->property("title").toString(), QStringLiteral("Team"));
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("createButton")));
        QQuickItem *capsule = currentCapsule();
        // A toast may be absent; if one shows, it must not be the error variant.
        QVERIFY(!capsule || capsule->property("variant").toInt() != int(ToastVariant::error));
        window->close();
        delete window;
    }

    // From the keyboard: the name field takes the keys at once and Enter creates the group;
    // a blank name is refused with the same fixed words in every language.
    void keyboardTypesTheNameAndEnterCreates_data()
    {
        // Each row runs in a different language to show that the refusal text is the same in all
        // of them.
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en";
        QTest::newRow("es") << "es";
        QTest::newRow("ja") << "ja";
        QTest::newRow("zh_TW") << "zh_TW";
    }
    void keyboardTypesTheNameAndEnterCreates()
    {
        QFETCH(QString, locale);
        // Set before the page loads so it starts in that language; the guard restores English even
        // when a check returns early.
        L10n::instance().setLocaleCode(locale);
        const auto reset = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QQmlApplicationEngine engine;
        QQuickWindow *window = openCreatePage(engine);
        QVERIFY(window);
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findVisible(window->contentItem(), QStringLiteral("groupNameField"))));
        // The name field must hold focus on show, without a click.
        QTRY_VERIFY(name->hasActiveFocus());
        // A single space trims to an empty name, so the following Return is refused without any
        // call.
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(creates().size(), 0);
        QQuickItem *capsule = currentCapsule();
        QVERIFY(capsule);
        // The same fixed text is expected in every language row.
        QCOMPARE(capsule->property("message").toString(), QStringLiteral("请输入群聊名称"));
        // Clears the space so the typed name is exactly "Team".
        name->setProperty("text", QString());
        // Iterates the four letters; QByteArray's size does not include its terminator.
        for (const char c : QByteArray("Team"))
            QTest::keyClick(window, c);
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Return); // while creating: no second group
        QTRY_COMPARE(creates().size(), 1);
        QVERIFY(creates().first().contains(QStringLiteral(R"("group_name":"Team")")));
        QTest::qWait(50); // the second Return makes no second group afterwards either
        QCOMPARE(creates().size(), 1);
        window->close();
        delete window;
    }

    void viewCreatesFromTheTypedName()
    {
        // Any warning from the app's resource QML fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openCreatePage(engine);
        QVERIFY(window);
        QQuickItem *create = nullptr;
        QTRY_VERIFY((create = findVisible(window->contentItem(), QStringLiteral("createButton"))));
        click(window, create);
        // A blank name is refused on click with no call sent.
        QCOMPARE(creates().size(), 0);
        QQuickItem *name = findVisible(window->contentItem(), QStringLiteral("groupNameField"));
        QVERIFY(name);
        // Padding is trimmed before sending, as the check on group_name below shows.
        name->setProperty("text", QStringLiteral(" Team "));
        click(window, create);
        QTRY_COMPARE(creates().size(), 1);
        QVERIFY(creates().first().contains(QStringLiteral(R"("group_name":"Team")")));
        window->close();
        delete window;
    }
};

QUILLMERE_TEST(TestCreateGroupChat)
#include "tst_creategroupchat.moc"
