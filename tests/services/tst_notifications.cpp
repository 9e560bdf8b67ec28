/*
 * Tests how NotificationService turns notificationPush events into desktop notifications and how
 * FreedesktopNotifier delivers them over D-Bus. Settings come from FakeKvHandler's account map and
 * the window state from AppLifecycle. Most tests call notificationFor directly and compare its
 * optional result; FakeNotifier records what the service posts once init has subscribed it to the
 * event stream. The D-Bus test exports FakeServer under the notifications service name on a
 * separate session connection, so FreedesktopNotifier talks to it as to a real server. It checks
 * escaping, replacement ids, the suppress-sound hint and the reset after NotificationClosed.
 */
#include "FakeKvHandler.h"
#include "platform/DesktopNotifier.h"
#include "services/AppLifecycle.h"
#include "services/NotificationService.h"

#include "TestRegistry.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtTest>

namespace {

// Replaces the desktop notifier: every notification the service posts is appended to posted and
// reported as delivered, with no bus involved.
class FakeNotifier : public DesktopNotifier
{
public:
    QList<DesktopNotification> posted;
    QCoro::Task<bool> notify(DesktopNotification n) override
    {
        posted << n;
        co_return true;
    }
};

// A notification server on its own bus connection.
class FakeServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Capabilities returned to the notifier; body-markup makes it escape bodies, and
    // postsOverTheSessionBus later drops it to test the plain-text path.
    QStringList caps {QStringLiteral("body"), QStringLiteral("body-markup")};
    struct Call
    {
        uint replaces;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Call> calls;
    // Starts at 40 so the first new notification gets 41, the value the D-Bus test later expects
    // back as a replaces id.
    uint nextId = 40;

public slots:
    QStringList GetCapabilities() { return caps; }
    // Records each call and, as a server would, keeps the id it was asked to replace or else hands
    // out the next fresh one; the arguments it ignores are left unnamed.
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary,
        const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        calls.append({replaces, summary, body, hints});
        return replaces != 0 ? replaces : ++nextId;
    }
};

// Counts the server's closing signals as the session bus hands them to this process; its
// receivers made earlier (the notifier) have had each one by then.
class ClosingWatcher : public QObject
{
    Q_OBJECT
public:
    int seen = 0;
    // Subscribes to NotificationClosed on the shared session connection and returns false if the
    // subscription could not be made.
    bool watch()
    {
        return QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"),
            this, SLOT(closed(uint, uint)));
    }
public slots:
    void closed(uint, uint) { ++seen; }
};

// Wraps parsed JSON as a notificationPush event, the shape the service receives.
GlobalEvent push(const char *json)
{
    return {GlobalEventType::notificationPush, QVariant::fromValue(Json::parse(json))};
}

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;
    FakeNotifier notifier;

private slots:
    void initTestCase()
    {
        // The fake handler and the notifier must be installed before any test reads settings or
        // posts; cleanupTestCase clears both, so neither pointer outlives this object.
        setHandler(&fake);
        NotificationService::setNotifier(&notifier);
    }
    void cleanupTestCase()
    {
        NotificationService::setNotifier(nullptr);
        setHandler(nullptr);
    }
    void init()
    {
        fake.account.clear();
        notifier.posted.clear();
        // Each test sets the window state itself; resetting it here keeps one test's state from
        // deciding the next.
        AppLifecycle::instance().reset();
    }

    void decisions_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<QStringList>("settings"); // "key=json"
        QTest::addColumn<QString>("payload"); // JSON, or a bare text payload
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");

        const QString p
            = QStringLiteral(R"({"title":"Ann","body":"hi","chat_id":"c1","chat_type":"P"})");
        const QString g
            = QStringLiteral(R"({"title":"Team","body":"yo","chat_id":"g1","chat_type":"G"})");
        // Payloads for a private chat, a group and a kind other than P or G, which neither the
        // private nor the group switch covers.
        const QString x
            = QStringLiteral(R"({"title":"Sys","body":"note","chat_id":"x1","chat_type":"S"})");
        const QString suffix = NotificationService::newMessageSuffix;

        QTest::newRow("foreground posts nothing") << false << QStringList() << p << false << ""
                                                  << "";
        QTest::newRow("background, defaults") << true << QStringList() << p << true << "Ann"
                                              << "hi";
        QTest::newRow("master switch off")
            << true << QStringList {"notificationsEnabled=false"} << p << false << ""
            << "";
        // An empty body is expected to post nothing here, while previews off with a real body
        // still posts the title and the suffix.
        QTest::newRow("empty body, previews off")
            << true << QStringList {"notificationPreview=false"}
            << R"({"title":"Ann","body":"","chat_id":"c1","chat_type":"P"})" << false << ""
            << "";
        QTest::newRow("missing conversation")
            << true << QStringList() << R"({"title":"Ann","body":"hi","chat_type":"P"})" << false
            << ""
            << "";
        QTest::newRow("private off, private push")
            << true << QStringList {"privateNotifications=false"} << p << false << ""
            << "";
        QTest::newRow("private off, group push")
            << true << QStringList {"privateNotifications=false"} << g << true << "Team"
            << "yo";
        QTest::newRow("group off, group push")
            << true << QStringList {"groupNotifications=false"} << g << false << ""
            << "";
        QTest::newRow("other kind passes both switches")
            << true << QStringList {"privateNotifications=false", "groupNotifications=false"} << x
            << true << "Sys"
            << "note";
        QTest::newRow("muted group, group switch on")
            << true << QStringList {"groupNotifications=true", "muted_conv:g1=true"} << g << false
            << ""
            << "";
        QTest::newRow("mute of another conversation")
            << true << QStringList {"muted_conv:g2=true"} << g << true << "Team"
            << "yo";
        // Previews off hides the text: the body becomes the title followed by newMessageSuffix,
        // and with no title only the suffix remains.
        QTest::newRow("previews off")
            << true << QStringList {"notificationPreview=false"} << p << true << "Ann"
            << "Ann" + suffix;
        QTest::newRow("previews off, no title")
            << true << QStringList {"notificationPreview=false"}
            << R"({"body":"hi","chat_id":"c1","chat_type":"P"})" << true << "" << suffix;
        // A null title reads as empty and a null chat_type gives an empty kind, so the expected
        // payload is :c1.
        QTest::newRow("null fields read as empty")
            << true << QStringList()
            << R"({"title":null,"body":"hi","chat_id":"c1","chat_type":null})" << true << ""
            << "hi";
        // Title and body pass through unchanged at this stage; escaping is left to the notifier,
        // as bodyEscaping checks.
        QTest::newRow("markup stays as the sender wrote it")
            << true << QStringList()
            << R"({"title":"<b>Eve</b>","body":"<a href='file:\/\/\/x'>&amp;</a>","chat_id":"c1","chat_type":"P"})"
            << true << "<b>Eve</b>"
            << "<a href='file:///x'>&amp;</a>";
        // A numeric body drops the whole push instead of reading as empty, unlike a null field.
        QTest::newRow("field of the wrong kind")
            << true << QStringList() << R"({"title":"Ann","body":5,"chat_id":"c1"})" << false << ""
            << "";
        QTest::newRow("payload not an object") << true << QStringList() << "[1,2]" << false << ""
                                               << "";
        // A string where a boolean belongs is ignored, so the master switch keeps its default of
        // on.
        QTest::newRow("wrong-kind setting reads as its default")
            << true << QStringList {"notificationsEnabled=\"no\""} << p << true << "Ann"
            << "hi";
    }
    void decisions()
    {
        QFETCH(bool, background);
        QFETCH(QStringList, settings);
        QFETCH(QString, payload);
        QFETCH(bool, posted);
        QFETCH(QString, title);
        QFETCH(QString, body);

        // Each setting is split at its first '=': the key comes before it, and the rest is parsed
        // as JSON, so values such as true or "no" keep their JSON kind.
        for (const QString &s : settings)
            fake.account.insert(s.section(QLatin1Char('='), 0, 0),
                Json::parse(s.section(QLatin1Char('='), 1).toStdString()));
        // Inactive stands for background, the only state in which anything is posted.
        AppLifecycle::instance().applicationStateChanged(
            background ? Qt::ApplicationInactive : Qt::ApplicationActive);
        const auto n = NotificationService::notificationFor({GlobalEventType::notificationPush,
            QVariant::fromValue(Json::parse(payload.toStdString()))});
        QCOMPARE(n.has_value(), posted);
        if (!n)
            return;
        QCOMPARE(n->title, title);
        QCOMPARE(n->body, body);
        // The expected payload is rebuilt from the input: chat_type only if it is a string, then
        // ':' and chat_id, e.g. P:c1 for the defaults row.
        const Json p = Json::parse(payload.toStdString());
        const QString chatId = QString::fromStdString(p.value("chat_id", std::string()));
        const QString type = p["chat_type"].is_string()
            ? QString::fromStdString(p["chat_type"].get<std::string>())
            : QString();
        QCOMPARE(n->payload, type + QLatin1Char(':') + chatId);
        // The id depends on the conversation alone, so all pushes for one chat share an id.
        QCOMPARE(n->id, NotificationService::notificationId(chatId));
        QVERIFY(!n->silent);
    }

    // The core's title names the sender; a group message names its group.
    void groupMessagesNameTheGroup_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QString suffix = NotificationService::newMessageSuffix;
        // A named group takes its name as the title and moves the sender into the body, giving
        // Ann: yo.
        QTest::newRow("group, preview") << R"({"title":"Ann","body":"yo","chat_id":"g1",
            "chat_type":"G","group_name":"Hikers"})"
                                        << true << "Hikers"
                                        << "Ann: yo";
        QTest::newRow("group, no preview") << R"({"title":"Ann","body":"yo","chat_id":"g1",
            "chat_type":"G","group_name":"Hikers"})"
                                           << false << "Hikers"
                                           << "Ann" + suffix;
        // With an empty sender, the body is left without the name prefix.
        QTest::newRow("group, no sender") << R"({"title":"","body":"yo","chat_id":"g1",
            "chat_type":"G","group_name":"Hikers"})"
                                          << true << "Hikers"
                                          << "yo";
        QTest::newRow("group the core does not name")
            << R"({"title":"Ann","body":"yo","chat_id":"g9","chat_type":"G"})" << true << "Ann"
            << "yo";
        // A name of only spaces counts as no name, so the sender stays the title.
        QTest::newRow("group without a name") << R"({"title":"Ann","body":"yo","chat_id":"g2",
            "chat_type":"G","group_name":"  "})"
                                              << true << "Ann"
                                              << "yo";
        QTest::newRow("group name of the wrong kind") << R"({"title":"Ann","body":"yo",
            "chat_id":"g2","chat_type":"G","group_name":5})"
                                                      << true << "Ann"
                                                      << "yo";
        // group_name is used only when chat_type is G.
        QTest::newRow("private message with a group name") << R"({"title":"Ann","body":"yo",
            "chat_id":"g1","chat_type":"P","group_name":"Hikers"})"
                                                           << true << "Ann"
                                                           << "yo";
        // Names others chose read as written, whatever direction controls they hold.
        QTest::newRow("sender name with an override") << R"({"title":"x\u202Egnp.exe","body":"yo",
            "chat_id":"p1","chat_type":"P"})"
            << true << QStringLiteral("\u2068xgnp.exe\u2069") << "yo";
        // The override character is dropped and each name is wrapped in the U+2068 and U+2069
        // isolates, both as a title and as the sender prefix in a body; the message text itself is
        // not wrapped.
        QTest::newRow("group and sender names with overrides")
            << R"({"title":"\u202EnnA","body":"yo","chat_id":"g1","chat_type":"G",
            "group_name":"\u202Esrekih"})"
            << true << QStringLiteral("\u2068srekih\u2069") << QStringLiteral("\u2068nnA\u2069: yo");
    }
    void groupMessagesNameTheGroup()
    {
        QFETCH(QString, payload);
        QFETCH(bool, preview);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // Only this setting is set per row; the others keep their defaults because init empties
        // the account map.
        fake.account.insert(QStringLiteral("notificationPreview"), preview);
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);
        const auto n = NotificationService::notificationFor(push(payload.toUtf8().constData()));
        QVERIFY(n);
        QCOMPARE(n->title, title);
        QCOMPARE(n->body, body);
    }

    void otherEventsAndTextPayloadsPostNothing()
    {
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);
        const Json p = Json::parse(R"({"body":"hi","chat_id":"c1","chat_type":"P"})");
        // A payload shaped like a push is ignored when it arrives on another event type.
        QVERIFY(!NotificationService::notificationFor(
            {GlobalEventType::chatMessageNew, QVariant::fromValue(p)}));
        // The same JSON as text in a QString is not accepted; only a parsed Json value is.
        QVERIFY(!NotificationService::notificationFor(
            {GlobalEventType::notificationPush, QVariant(QString::fromStdString(p.dump()))}));
    }
    void soundSwitchMakesItSilent()
    {
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);
        // With the sound setting off, the notification is still posted but marked silent.
        fake.account.insert(QStringLiteral("notificationSound"), false);
        const auto n = NotificationService::notificationFor(
            push(R"({"body":"hi","chat_id":"c1","chat_type":"P"})"));
        QVERIFY(n);
        QVERIFY(n->silent);
    }
    void identifiersPerConversation()
    {
        const quint32 a = NotificationService::notificationId(QStringLiteral("conv-a"));
        QCOMPARE(NotificationService::notificationId(QStringLiteral("conv-a")), a);
        QVERIFY(NotificationService::notificationId(QStringLiteral("conv-b")) != a);
        // Every id, including those for the empty string and non-ASCII text, fits in a
        // non-negative signed 32-bit integer.
        for (const char *id : {"", "x", "0123456789abcdef0123456789abcdef", "日本"})
            QVERIFY(NotificationService::notificationId(QString::fromUtf8(id)) <= 0x7fffffffu);
    }

    void streamSubscriptionIsMadeOnce()
    {
        // Called twice: if each call subscribed, the valid push below would be posted twice.
        NotificationService::init();
        NotificationService::init();
        QVERIFY(NotificationService::isInitialized());
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);

        // A text payload that is not a Json value must be skipped by the stream handler without
        // posting.
        emitGlobalEvent(GlobalEventType::notificationPush, QVariant(QStringLiteral("not json")));
        emitGlobalEvent(GlobalEventType::notificationPush,
            QVariant::fromValue(Json::parse(R"({"body":"hi","chat_id":"c1"})")));
        // Delivery is asynchronous, so QTRY waits until the one expected notification arrives.
        QTRY_COMPARE(notifier.posted.size(), 1);
        QTest::qWait(20); // no second notification follows
        QCOMPARE(notifier.posted.size(), 1); // one subscription, the bad payload skipped

        // Back in the foreground, the subscribed handler must drop pushes too, not only
        // notificationFor.
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationActive);
        emitGlobalEvent(GlobalEventType::notificationPush,
            QVariant::fromValue(Json::parse(R"({"body":"again","chat_id":"c1"})")));
        QTest::qWait(20); // nothing is posted while the window is active
        QCOMPARE(notifier.posted.size(), 1);
    }

    // --- the freedesktop notifier ---

    void bodyEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("sent");
        // For a markup server <, > and & become entities while quotes stay as they are, so the
        // tags show as text and the file link is not taken as markup.
        QTest::newRow("markup server")
            << "<b>x</b> & <img src=\"file:///a\">" << true
            << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=\"file:///a\"&gt;";
        // An entity is escaped again so the reader sees &amp; literally rather than a bare &.
        QTest::newRow("entity text stays literal") << "&amp;" << true << "&amp;amp;";
        // Without body-markup the text is sent as written.
        QTest::newRow("plain-text server") << "<b>x</b> & y" << false << "<b>x</b> & y";
        QTest::newRow("nothing to escape") << "hello 你好" << true << "hello 你好";
    }
    void bodyEscaping()
    {
        QFETCH(QString, text);
        QFETCH(bool, markup);
        QFETCH(QString, sent);
        QCOMPARE(FreedesktopNotifier::bodyForServer(text, markup), sent);
    }

    void postsOverTheSessionBus()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the D-Bus session that tools/test.sh starts");
        // The server gets its own named connection, so it is a separate bus peer from the default
        // session connection.
        QDBusConnection serverBus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        FakeServer server;
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
            QDBusConnection::ExportAllSlots));
        // Owning the service name is what routes the notifier's calls to the fake; if another
        // process holds it, the calls cannot be caught.
        if (!serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            QSKIP("a notification server already runs on this bus");

        FreedesktopNotifier real;
        // Id 7 ties this notification to one conversation, with payload P:c1 and sound on.
        DesktopNotification n {7, QStringLiteral("<i>Eve</i>"), QStringLiteral("a < b & c"),
            QStringLiteral("P:c1"), false};
        QVERIFY(QCoro::waitFor(real.notify(n)));
        QCOMPARE(server.calls.size(), 1);
        // The first post for id 7 replaces nothing, and the fake answers with 41.
        QCOMPARE(server.calls[0].replaces, 0u);
        QCOMPARE(
            server.calls[0].summary, QStringLiteral("<i>Eve</i>")); // summaries are never markup
        QCOMPARE(server.calls[0].body, QStringLiteral("a &lt; b &amp; c"));
        QVERIFY(!server.calls[0].hints.contains(QStringLiteral("suppress-sound")));

        // The same conversation replaces its notification; another does not.
        n.silent = true;
        QVERIFY(QCoro::waitFor(real.notify(n)));
        // Id 7 again, so the notifier asks to replace the 41 the server returned.
        QCOMPARE(server.calls[1].replaces, 41u);
        QCOMPARE(server.calls[1].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QVERIFY(QCoro::waitFor(real.notify(
            {8, QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("G:g"), false})));
        // Id 8 has no earlier notification, so it goes out as new and the fake answers 42.
        QCOMPARE(server.calls[2].replaces, 0u);

        // Once the server closed it, the next one is new.
        QDBusMessage closed = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"));
        // The arguments are the notification id 41 and a reason value; the signal is sent from the
        // server's connection, as a real server's would be.
        closed << 41u << 2u;
        ClosingWatcher watcher;
        // Waiting on the watcher rather than a fixed delay makes sure the closing has reached this
        // process before the next notify.
        QVERIFY(watcher.watch());
        QVERIFY(serverBus.send(closed));
        QTRY_COMPARE(watcher.seen, 1);
        QVERIFY(QCoro::waitFor(real.notify(n)));
        // 41 was dropped when it closed, so id 7 now posts a new notification.
        QCOMPARE(server.calls[3].replaces, 0u);

        // A server without body markup gets the text unchanged.
        server.caps = {QStringLiteral("body")};
        FreedesktopNotifier plain;
        QVERIFY(QCoro::waitFor(plain.notify(n)));
        QCOMPARE(server.calls.last().body, QStringLiteral("a < b & c"));

        // Releases the name and the connection so a later test in this process can register a fake
        // server again.
        serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
};

QUILLMERE_TEST(TestNotifications)
#include "tst_notifications.moc"
