// The ICE settings of calls: which server and address entries pass, that a bad entry is
// refused with its reason and stores nothing, that what is saved reads back, and that the peer
// connection of every new call is built with what is stored then.

#include "CallPair.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "calls/CallService.h"
#include "calls/CallSettings.h"
#include "platform/AlertSound.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

// Stands in as the alert sound: play() does nothing, so calls that ring or signal during these
// tests make no sound.
class QuietSound : public AlertSound
{
public:
    void play() override { }
};

// Core link whose every asynchronous call answers code 0 with data 1 and every synchronous call
// answers code 0 with no data, whatever the method; sent calls are dropped. This lets startCall
// succeed in newCallUsesTheStoredSettings without a real core.
class FriendLink : public CallCoreLink
{
    QCoro::Task<Json> asyncCall(const Method &, Json) override
    {
        co_return Json {{"code", 0}, {"message", ""}, {"data", 1}};
    }
    Json syncCall(const Method &, const Json &) override
    {
        return Json {{"code", 0}, {"message", ""}};
    }
    void sendCall(const Method &, const Json &) override { }
};

// Builds a JSON array of the given strings in order, which is the shape the store holds under
// "callIceServers"; no items give an empty array.
Json textList(std::initializer_list<const char *> items)
{
    Json out = Json::array();
    for (const char *item : items)
        out.push_back(item);
    return out;
}

} // namespace

class CallSettingsTest : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QuietSound sound;

    // Blocks on CallIceSettings::save until its task finishes and returns its text, which is empty
    // on success, as the tests compare it with QString().
    QString save(const QStringList &servers, const QStringList &addresses)
    {
        return QCoro::waitFor(CallIceSettings::save({servers, addresses}));
    }

private slots:
    // The handler and alert sound are set once for the whole class. Both must be in place before
    // any test calls save, load or startCall.
    void initTestCase()
    {
        setHandler(&fake);
        AlertSound::setInstance(&sound);
        // The environment's override would hide the store.
        qunsetenv("QUILLMERE_CALL_ICE_SERVERS");
        qunsetenv("QUILLMERE_CALL_ICE_ADDRESSES");
    }
    // Clears the globals in the reverse order they were set, before the members fake and sound
    // they point to are destroyed with this object.
    void cleanupTestCase()
    {
        AlertSound::setInstance(nullptr);
        setHandler(nullptr);
    }
    // Each test starts with an empty store and a write code of 0. Without this, the entries
    // inserted by one test and the refusing code 5 from refusedWriteIsReported would carry into
    // the next.
    void init()
    {
        fake.publicStore.clear();
        fake.kvWriteCode = 0;
    }

    // The error column is a substring the reason must contain, not the whole reason. For example,
    // "stun:stun.example.org:70000" must name the port, while "stun:stun.example.org" without a
    // port passes.
    void serverEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("error"); // a part of the reason; empty: accepted
        QTest::newRow("stun host port") << "stun:stun.example.org:3478" << "";
        QTest::newRow("stun without port") << "stun:stun.example.org" << "";
        QTest::newRow("stun ipv4") << "stun:192.0.2.7:19302" << "";
        QTest::newRow("stun ipv6") << "stun:[2001:db8::7]:3478" << "";
        QTest::newRow("turn with transport") << "turn:relay.example.org:3478?transport=tcp" << "";
        QTest::newRow("turns") << "turns:relay.example.org:5349" << "";
        QTest::newRow("no scheme") << "stun.example.org:3478" << "must start with";
        QTest::newRow("http") << "http://stun.example.org" << "must start with";
        QTest::newRow("credentials") << "turn:user:secret@relay.example.org:3478" << "passwords";
        QTest::newRow("port zero") << "stun:stun.example.org:0" << "port";
        QTest::newRow("port too big") << "stun:stun.example.org:70000" << "port";
        QTest::newRow("port not a number") << "stun:stun.example.org:abc" << "port";
        QTest::newRow("no host") << "stun::3478" << "host";
        QTest::newRow("space in host") << "stun:stun example.org" << "expected";
        QTest::newRow("bare ipv6") << "stun:2001:db8::7:3478" << "[ ]";
        QTest::newRow("stun with transport") << "stun:stun.example.org:3478?transport=udp" << "transport";
        QTest::newRow("unknown transport") << "turn:relay.example.org:3478?transport=sctp" << "expected";
        QTest::newRow("a path") << "stun:stun.example.org:3478/x" << "expected";
    }
    // An empty expected error means the entry must pass with an empty reason. Otherwise the reason
    // must contain the expected part; QVERIFY2 prints the actual reason when either check fails.
    void serverEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, error);
        const QString reason = CallIceSettings::serverError(entry);
        if (error.isEmpty())
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
        else
            QVERIFY2(reason.contains(error), qPrintable(reason));
    }

    void addressEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("lan") << "192.168.1.20" << true;
        QTest::newRow("ipv6") << "2001:db8::20" << true;
        QTest::newRow("short ipv4 form") << "127.1" << false;
        QTest::newRow("a name") << "localhost" << false;
        QTest::newRow("with port") << "127.0.0.1:5000" << false;
        QTest::newRow("octet too big") << "192.168.1.300" << false;
        QTest::newRow("scoped") << "fe80::1%eth0" << false;
    }
    // Only the emptiness of the reason is checked here. For example, "127.1" must be refused
    // although it is a shortened IPv4 form, and "fe80::1%eth0" is refused for its scope.
    void addressEntries()
    {
        QFETCH(QString, entry);
        QFETCH(bool, accepted);
        QCOMPARE(CallIceSettings::addressError(entry).isEmpty(), accepted);
    }

    // Empty by default; what is saved reads back, trimmed and without empty entries.
    void savedSettingsReadBack()
    {
        // With the store cleared by init, load() must equal a default-constructed CallIceSettings.
        QCOMPARE(CallIceSettings::load(), CallIceSettings());
        QCOMPARE(save({QStringLiteral(" stun:stun.example.org:3478 "), QString(),
                          QStringLiteral("turn:relay.example.org:3478")},
                     {QStringLiteral("127.0.0.1")}),
            QString());
        const CallIceSettings loaded = CallIceSettings::load();
        QCOMPARE(loaded.servers,
            QStringList({QStringLiteral("stun:stun.example.org:3478"),
                QStringLiteral("turn:relay.example.org:3478")}));
        QCOMPARE(loaded.localAddresses, QStringList {QStringLiteral("127.0.0.1")});
        // Checks the raw stored value, not just what load returns: the three server inputs became
        // two entries, with the padded one trimmed and the null QString dropped.
        QCOMPARE(fake.publicStore.value(QStringLiteral("callIceServers")),
            textList({"stun:stun.example.org:3478", "turn:relay.example.org:3478"}));
        // Saving empty lists goes back to the defaults.
        QCOMPARE(save({}, {}), QString());
        QCOMPARE(CallIceSettings::load(), CallIceSettings());
    }

    // One bad entry refuses the whole save, says which and why, and stores nothing.
    void badEntryIsRefusedAndNothingStored_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("named");
        QTest::newRow("bad server") << QStringList {"stun:ok.example.org:3478", "stun:bad host"}
                                    << QStringList {"127.0.0.1"} << "stun:bad host";
        QTest::newRow("bad address") << QStringList {"stun:ok.example.org:3478"}
                                     << QStringList {"127.0.0.1", "my-laptop"} << "my-laptop";
    }
    // The store is seeded with an earlier server list first. If that list survives and no
    // "callIceAddresses" key appears, the failed save wrote neither list, not even the one whose
    // entries all passed.
    void badEntryIsRefusedAndNothingStored()
    {
        QFETCH(QStringList, servers);
        QFETCH(QStringList, addresses);
        QFETCH(QString, named);
        fake.publicStore.insert(QStringLiteral("callIceServers"), textList({"stun:before.example.org:1"}));
        const QString error = save(servers, addresses);
        QVERIFY2(error.contains(named), qPrintable(error));
        QCOMPARE(fake.publicStore.value(QStringLiteral("callIceServers")),
            textList({"stun:before.example.org:1"}));
        QVERIFY(!fake.publicStore.contains(QStringLiteral("callIceAddresses")));
    }

    // A store that refuses the write is reported, and the lists stay as they were.
    void refusedWriteIsReported()
    {
        fake.publicStore.insert(QStringLiteral("callIceServers"), textList({"stun:before.example.org:1"}));
        // A nonzero kvWriteCode makes the fake store refuse the write. save must then return a
        // non-empty error, and load must still give the seeded list.
        fake.kvWriteCode = 5;
        const QString error = save({QStringLiteral("stun:new.example.org:3478")}, {});
        QVERIFY(!error.isEmpty());
        QCOMPARE(CallIceSettings::load().servers, QStringList {QStringLiteral("stun:before.example.org:1")});
    }

    // Entries written by someone else that do not pass are left out when read; a value of
    // another kind reads as the default.
    void unusableStoredEntriesAreLeftOut()
    {
        // Of the three stored server entries, only the first passes serverError. The others, a
        // wrong scheme and one with credentials, must vanish on load rather than fail it.
        fake.publicStore.insert(QStringLiteral("callIceServers"),
            textList({"stun:good.example.org:3478", "ftp://nope", "stun:user:pw@x.org"}));
        // A plain string where an array is expected makes the address list read as empty.
        fake.publicStore.insert(QStringLiteral("callIceAddresses"), Json("127.0.0.1"));
        const CallIceSettings loaded = CallIceSettings::load();
        QCOMPARE(loaded.servers, QStringList {QStringLiteral("stun:good.example.org:3478")});
        QVERIFY(loaded.localAddresses.isEmpty());
    }

    // Every new call's peer connection is built with the settings stored at that moment.
    void newCallUsesTheStoredSettings()
    {
        // A service of its own over FriendLink, separate from CallService::instance(), so no state
        // from the view tests can interfere.
        CallService service(std::make_unique<FriendLink>());
        CallMediaOptions media = CallPair::loopbackMedia();
        // The loopback media's own local addresses are cleared so that any address in the
        // session's options can only have come from the stored settings.
        media.localAddresses.clear();
        service.setMediaOptions(media);
        // Tells the service to read the stored ICE settings when it builds each new call's
        // session; the three calls below rely on that.
        service.setIceFromSettings(true);

        QCOMPARE(save({QStringLiteral("stun:stun.example.org:3478")}, {QStringLiteral("127.0.0.1")}),
            QString());
        QCOMPARE(QCoro::waitFor(service.startCall(QStringLiteral("peer-0002"), QStringLiteral("audio"))),
            QString());
        QVERIFY(service.session());
        QCOMPARE(service.session()->options().iceServers,
            QStringList {QStringLiteral("stun:stun.example.org:3478")});
        QCOMPARE(service.session()->options().localAddresses, QStringList {QStringLiteral("127.0.0.1")});
        QCOMPARE(service.session()->stunServer(), QStringLiteral("stun://stun.example.org:3478"));
        service.hangUp();

        // Changed between two calls: the next call has the new ones.
        QCOMPARE(save({QStringLiteral("stun:other.example.org:19302")}, {}), QString());
        QCOMPARE(QCoro::waitFor(service.startCall(QStringLiteral("peer-0002"), QStringLiteral("audio"))),
            QString());
        QCOMPARE(service.session()->stunServer(), QStringLiteral("stun://other.example.org:19302"));
        QVERIFY(service.session()->options().localAddresses.isEmpty());
        service.hangUp();

        // None stored: no STUN server at all.
        QCOMPARE(save({}, {}), QString());
        QCOMPARE(QCoro::waitFor(service.startCall(QStringLiteral("peer-0002"), QStringLiteral("audio"))),
            QString());
        // With no servers stored, the session has no STUN server rather than one from before.
        QCOMPARE(service.session()->stunServer(), QString());
        service.hangUp();
    }
};

QUILLMERE_TEST(CallSettingsTest)
#include "tst_call_settings.moc"
