/*
 * Tests the debug tools screen and the helpers behind it: LAN address filtering, port extraction,
 * server description, password masking, route opening, KV store compaction and call settings.
 * initTestCase replaces the interface source with a fixed list for every case and cleanupTestCase
 * removes it, while init resets the core and cleanup pops pages. Server descriptions are preset as
 * synchronous answers to the debugRoutes method before open(); compaction and saves are followed
 * through asyncCalls, answerFirst, the answered list and the state's finished signals. URL
 * launching is intercepted with a recording launcher, and copies are checked on the system
 * clipboard.
 */
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "settings/DebugPageState.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UrlOpener.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>

using NetworkInterfaces::Interface;

namespace {

// Builds an interface from a name and address strings, each parsed into a QHostAddress.
Interface nic(const char *name, std::initializer_list<const char *> addresses)
{
    Interface i {QString::fromLatin1(name), {}};
    for (const char *a : addresses)
        i.addresses << QHostAddress(QString::fromLatin1(a));
    return i;
}

// Four routes: two web addresses, one local file URL and one with no url; the password also
// appears inside the first route's URL so the masking test can look for it there.
const Json serverAnswer {{"code", 0},
    {"data",
        {{"address", "127.0.0.1:8765"}, {"password", "s3cret-pw"},
            {"routes",
                {{{"name", "Logs"}, {"url", "http://127.0.0.1:8765/logs?pw=s3cret-pw"}},
                    {{"name", "State"}, {"url", "http://127.0.0.1:8765/state"}},
                    {{"name", "Local file"}, {"url", "file:///etc/passwd"}},
                    {{"name", "No address"}}}}}}};

} // namespace

class TestDebug : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    DebugPageState *state = nullptr;

    void open()
    {
        page = harness().push(QStringLiteral("DebugPage"));
        QVERIFY(page);
        state = page->findChild<DebugPageState *>(QStringLiteral("debugState"));
        QVERIFY(state);
    }
    // Text of the current toast capsule, or an empty string when none is showing.
    QString toastText()
    {
        return currentCapsule() ? currentCapsule()->property("message").toString() : QString();
    }
    // Texts of the visible items named value on the page, in the order findItems returns them.
    QStringList shownValues()
    {
        QStringList out;
        for (QQuickItem *item : findItems(page, QStringLiteral("value")))
            if (item->isVisible())
                out << item->property("text").toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        // The list mixes interfaces skipped by name with ones whose loopback or link-local
        // addresses are dropped, leaving three LAN addresses: one from eth1 and two from en0.
        DebugPageState::setInterfaceSource([] {
            return QList<Interface> {
                nic("lo0", {"127.0.0.1"}),
                nic("en0", {"fe80::1", "2001:db8::20", "192.168.1.20"}),
                nic("utun3", {"10.8.0.2"}),
                nic("awdl0", {"10.9.0.2"}),
                nic("bridge100", {"192.168.2.1"}),
                nic("eth1", {"10.0.0.5", "169.254.3.3"}),
            };
        });
    }
    // Removing the source keeps the fixed list from reaching other test classes.
    void cleanupTestCase() { DebugPageState::setInterfaceSource(nullptr); }
    void init() { core().reset(); }
    void cleanup() { harness().popAll(); }

    void lanAddresses_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<QStringList>("addresses");
        // Every name here is skipped, including two not present in the initTestCase list, so even
        // their ordinary private addresses yield an empty list.
        QTest::newRow("skipped names") << QList<Interface> {nic("lo0", {"10.1.1.1"}),
            nic("utun3", {"10.1.1.2"}), nic("awdl0", {"10.1.1.3"}), nic("bridge100", {"10.1.1.4"}),
            nic("rmnet_data0", {"10.1.1.5"}), nic("usb0", {"10.1.1.6"})}
                                       << QStringList {};
        // Only the one address that is neither loopback nor link-local survives, for both IPv4 and
        // IPv6 forms.
        QTest::newRow("loopback and link-local dropped")
            << QList<Interface> {nic(
                   "eth0", {"127.0.0.2", "::1", "fe80::abcd", "169.254.1.1", "10.0.0.9"})}
            << QStringList {QStringLiteral("10.0.0.9")};
        // Ordering is by text length, 8 then 14 then 15 characters, so an IPv6 address sits
        // between two IPv4 ones.
        QTest::newRow("shortest first")
            << QList<Interface> {nic("en0", {"2001:db8::1234", "192.168.100.200"}),
                   nic("wlan0", {"10.0.0.1"})}
            << QStringList {QStringLiteral("10.0.0.1"), QStringLiteral("2001:db8::1234"),
                   QStringLiteral("192.168.100.200")};
        QTest::newRow("none") << QList<Interface> {} << QStringList {};
    }
    void lanAddresses()
    {
        QFETCH(QList<Interface>, interfaces);
        QTEST(NetworkInterfaces::lanAddresses(interfaces), "addresses");
    }

    void portOf_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        // The rows agree with taking the text after the last colon: with no colon the text comes
        // back whole, and a bracketed IPv6 host still yields only the port.
        QTest::newRow("host and port")
            << QStringLiteral("127.0.0.1:8765") << QStringLiteral("8765");
        QTest::newRow("no colon") << QStringLiteral("N/A") << QStringLiteral("N/A");
        QTest::newRow("bracketed IPv6") << QStringLiteral("[::1]:9") << QStringLiteral("9");
    }
    void portOf()
    {
        QFETCH(QString, address);
        QTEST(DebugPageState::portOf(address), "port");
    }

    void noDataMeansNoServer_data()
    {
        QTest::addColumn<Json>("answer");
        // Either a nonzero code without data, or data with an address of N/A and no routes, must
        // show the unavailable row.
        QTest::newRow("no data") << Json {{"code", 1}, {"message", "no"}};
        QTest::newRow("empty routes")
            << Json {{"code", 0}, {"data", {{"address", "N/A"}, {"routes", Json::array()}}}};
    }
    void noDataMeansNoServer()
    {
        QFETCH(Json, answer);
        core().syncAnswers.insert(nameOf(M::System::debugRoutes), answer);
        open();
        QCOMPARE(state->address(), QStringLiteral("N/A"));
        // value(0) gives an empty string while the list is empty, so QTRY keeps polling; the first
        // row pairs the shortest LAN address with the N/A port.
        QTRY_COMPARE(state->lanRows().value(0), QStringLiteral("10.0.0.5:N/A"));
        QVERIFY(findItem(page, QStringLiteral("serverUnavailableRow"))->isVisible());
        QCOMPARE(findItems(page, QStringLiteral("routeRow")).size(), 0);
        QVERIFY(!state->hasPassword());
    }

    void compactionGoesOnAfterATimeOut()
    {
        core().autoAnswer = false;
        // Scaling the timeout lets the unanswered compact call time out quickly.
        HandlerAsync::setTimeoutScale(0.01); // 5 s -> 50 ms
        open();
        QSignalSpy done(state, &DebugPageState::compactionFinished);
        state->compactKVStores();
        QTRY_COMPARE(core().asyncCalls(M::PublicKv::compact).size(), 1);
        QTRY_COMPARE(done.size(), 1);
        // Restored before the checks, so a failing check cannot leave the short timeout for later
        // cases.
        HandlerAsync::setTimeoutScale(1.0);
        QVERIFY(!done.first().first().toBool());
        // A timeout is reported as a compact failure, detected by the toast prefix only.
        QVERIFY(toastText().startsWith(QLatin1String("KVStore compact failed")));
    }

    void failedCompactionIsReported()
    {
        // The account compact succeeds and the public one fails, so the toast names the public
        // store and the failure reason.
        core().failingMethods.insert(nameOf(M::PublicKv::compact));
        open();
        QSignalSpy done(state, &DebugPageState::compactionFinished);
        state->compactKVStores();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(toastText(), QStringLiteral("KVStore compact failed (public): disk full"));
    }

    // "KVStore Compact": the account store first, the public store only once
    // the first has answered, then the toast. The row takes no second tap
    // while it runs.
    void compactionCallsInOrder()
    {
        core().autoAnswer = false;
        open();
        ToastWatch toasts;
        QSignalSpy done(state, &DebugPageState::compactionFinished);
        QQuickItem *row = findItem(page, QStringLiteral("compactRow"));
        click(harness().window, row);
        // The account compact is issued during the click itself, while the public one waits for
        // its answer.
        QCOMPARE(core().asyncCalls(M::Kv::compact).size(), 1);
        QVERIFY(core().asyncCalls(M::PublicKv::compact).isEmpty());
        // The row stays disabled until both calls have answered.
        QVERIFY(!row->isEnabled());
        core().answerFirst();
        QTRY_COMPARE(core().asyncCalls(M::PublicKv::compact).size(), 1);
        // No toast between the two steps; only the final result is reported.
        QCOMPARE(toasts.take(), QString());
        core().answerFirst();
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(done.first().first().toBool());
        // answered records replies in order, confirming the account store finished before the
        // public one.
        QCOMPARE(core().answered,
            (QStringList {nameOf(M::Kv::compact), nameOf(M::PublicKv::compact)}));
        QCOMPARE(toasts.take(), QStringLiteral("KVStore compacted"));
        // Still one account compact: the sequence never restarts.
        QCOMPARE(core().asyncCalls(M::Kv::compact).size(), 1);
        QVERIFY(row->isEnabled());
    }

    // Leaving the screen lets the compaction finish, without a toast.
    void compactionFinishesAfterLeaving()
    {
        core().autoAnswer = false;
        open();
        ToastWatch toasts;
        click(harness().window, findItem(page, QStringLiteral("compactRow")));
        // The page is gone before either call answers, yet the second call is still issued.
        harness().popAll();
        core().answerFirst();
        QTRY_COMPARE(core().asyncCalls(M::PublicKv::compact).size(), 1);
        core().answerFirst();
        QTRY_COMPARE(core().answered.size(), 2);
        // Several turns of the event loop give any late toast a chance to appear before asserting
        // there is none.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(toasts.take(), QString());
    }

    // The password shows masked everywhere (its row, the route addresses)
    // until revealed, and reaches the pasteboard only through its own copy mark.
    void passwordIsNeverShownOrCopiedUnasked()
    {
        core().syncAnswers.insert(nameOf(M::System::debugRoutes), serverAnswer);
        // Seeded so any copy is visible as a change and the test can tell what each copy placed
        // there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        open();
        QTRY_VERIFY(!state->lanRows().isEmpty());
        const QString secret = QStringLiteral("s3cret-pw");
        // Visible texts that contain the password; empty means it is masked everywhere, including
        // inside route URLs.
        auto leaks = [&] { return visibleTexts(page, true).filter(secret); };
        QCOMPARE(leaks(), QStringList {});
        QCOMPARE(findItem(findItem(page, QStringLiteral("passwordRow")), QStringLiteral("value"))
                     ->property("text"),
            QVariant(QString(secret.size(), DebugPageState::maskCharacter)));
        // Copying the other rows copies no password.
        QList<QQuickItem *> others = findItems(page, QStringLiteral("lanRow"));
        others << findItem(page, QStringLiteral("addressRow"));
        for (QQuickItem *row : others) {
            click(harness().window, findItem(row, QStringLiteral("copyButton")));
            QVERIFY(!QGuiApplication::clipboard()->text().contains(secret));
        }
        // The address row is copied last, so the clipboard holds the server address and no earlier
        // copy placed the password there.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:8765"));
        // Revealed on request only, and the route addresses stay masked.
        QQuickItem *passwordRow = findItem(page, QStringLiteral("passwordRow"));
        click(harness().window, findItem(passwordRow, QStringLiteral("revealButton")));
        QCOMPARE(
            findItem(passwordRow, QStringLiteral("value"))->property("text").toString(), secret);
        // Revealing shows the password only in its own row; the route URL still masks it, so
        // exactly one text matches.
        QCOMPARE(leaks(), QStringList {secret});
        click(harness().window, findItem(passwordRow, QStringLiteral("revealButton")));
        QCOMPARE(leaks(), QStringList {});
        // Its own copy mark copies the password itself.
        ToastWatch toasts;
        click(harness().window, findItem(passwordRow, QStringLiteral("copyButton")));
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        QCOMPARE(toasts.take(), QStringLiteral("Copied"));
        // Opened again: masked again.
        click(harness().window, findItem(passwordRow, QStringLiteral("revealButton")));
        harness().popAll();
        open();
        QVERIFY(!state->passwordRevealed());
        QCOMPARE(leaks(), QStringList {});
    }

    // The address, one row per local address with the server's port, the
    // routes; the skipped interfaces contribute nothing.
    void serverDescriptionIsShown()
    {
        core().syncAnswers.insert(nameOf(M::System::debugRoutes), serverAnswer);
        open();
        QTRY_VERIFY(!state->lanRows().isEmpty());
        QStringList lan;
        for (QQuickItem *row : findItems(page, QStringLiteral("lanRow")))
            lan << findItem(row, QStringLiteral("value"))->property("text").toString();
        // Three rows, shortest address first, each joined with the server's port from
        // serverAnswer; the skipped interfaces add none.
        QCOMPARE(lan,
            (QStringList {QStringLiteral("10.0.0.5:8765"), QStringLiteral("2001:db8::20:8765"),
                QStringLiteral("192.168.1.20:8765")}));
        QCOMPARE(findItem(findItem(page, QStringLiteral("addressRow")), QStringLiteral("value"))
                     ->property("text"),
            QVariant(QStringLiteral("127.0.0.1:8765")));
        QVERIFY(!findItem(page, QStringLiteral("serverUnavailableRow"))->isVisible());
        // All four routes get a row, including the file URL and the one without a url.
        QCOMPARE(findItems(page, QStringLiteral("routeRow")).size(), 4);
        const QStringList texts = visibleTexts(page);
        for (const char *t : {"Debug Tools", "Address", "LAN", "Password", "Logs", "State",
                 "http://127.0.0.1:8765/state", "KVStore Compact"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    }

    void routeRowsOpenOnATap()
    {
        core().syncAnswers.insert(nameOf(M::System::debugRoutes), serverAnswer);
        QList<QUrl> opened;
        // The launcher records each URL and reports success, so nothing is opened outside the
        // test.
        UrlOpener::setLauncher([&](const QUrl &u) {
            opened << u;
            return true;
        });
        open();
        for (QQuickItem *row : findItems(page, QStringLiteral("routeRow")))
            click(harness().window, row);
        // Reset before comparing so a failed comparison cannot leave the recording launcher
        // installed.
        UrlOpener::setLauncher(nullptr);
        // Only the two web routes open; the file URL and the route without a url are clicked but
        // launch nothing.
        QCOMPARE(opened,
            (QList<QUrl> {QUrl(QStringLiteral("http://127.0.0.1:8765/logs?pw=s3cret-pw")),
                QUrl(QStringLiteral("http://127.0.0.1:8765/state"))}));
    }

    // The "Calls" section: what is typed is saved to the public store and shown again when the
    // screen is opened anew; a bad entry shows why and stores nothing.
    void callSettingsAreSavedAndShownAgain()
    {
        open();
        QQuickItem *servers = findItem(page, QStringLiteral("iceServersField"));
        QQuickItem *addresses = findItem(page, QStringLiteral("iceAddressesField"));
        QVERIFY(servers && addresses);
        QCOMPARE(servers->property("text").toString(), QString());
        QCOMPARE(addresses->property("text").toString(), QString());
        QVERIFY(!findItem(page, QStringLiteral("callSettingsError"))->isVisible());

        // Comma-separated input is stored as a JSON array with the spaces trimmed, and reopened
        // fields show it joined with a comma and a space.
        typeInto(servers, QStringLiteral("stun:stun.example.org:3478, turn:relay.example.org:3478"));
        typeInto(addresses, QStringLiteral("127.0.0.1"));
        ToastWatch toasts;
        QSignalSpy saved(state, &DebugPageState::callSettingsSaveFinished);
        click(harness().window, findItem(page, QStringLiteral("saveCallSettingsButton")));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(toasts.take(), QStringLiteral("Call settings saved"));
        QCOMPARE(core().publicStore.value(QStringLiteral("callIceServers")),
            (Json {"stun:stun.example.org:3478", "turn:relay.example.org:3478"}));
        QCOMPARE(core().publicStore.value(QStringLiteral("callIceAddresses")), (Json {"127.0.0.1"}));
        harness().popAll();

        open();
        QCOMPARE(findItem(page, QStringLiteral("iceServersField"))->property("text").toString(),
            QStringLiteral("stun:stun.example.org:3478, turn:relay.example.org:3478"));
        QCOMPARE(findItem(page, QStringLiteral("iceAddressesField"))->property("text").toString(),
            QStringLiteral("127.0.0.1"));
    }

    void badCallSettingIsRefused_data()
    {
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<QString>("said");
        QTest::newRow("server without scheme") << "stun.example.org:3478" << ""
            << "\"stun.example.org:3478\": must start with stun:, stuns:, turn: or turns:";
        QTest::newRow("password in a server") << "turn:me:pw@relay.example.org" << ""
            << "\"turn:me:pw@relay.example.org\": user names and passwords are not kept in settings";
        QTest::newRow("name as address") << "" << "my-laptop"
            << "\"my-laptop\": not an IPv4 or IPv6 address";
    }
    void badCallSettingIsRefused()
    {
        QFETCH(QString, servers);
        QFETCH(QString, addresses);
        QFETCH(QString, said);
        // A value saved earlier must survive a refused save unchanged.
        core().publicStore.insert(QStringLiteral("callIceServers"), Json {"stun:kept.example.org:1"});
        open();
        typeInto(findItem(page, QStringLiteral("iceServersField")), servers);
        typeInto(findItem(page, QStringLiteral("iceAddressesField")), addresses);
        QSignalSpy saved(state, &DebugPageState::callSettingsSaveFinished);
        click(harness().window, findItem(page, QStringLiteral("saveCallSettingsButton")));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!saved.first().first().toBool());
        QQuickItem *error = findItem(page, QStringLiteral("callSettingsError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), said);
        QCOMPARE(core().publicStore.value(QStringLiteral("callIceServers")), (Json {"stun:kept.example.org:1"}));
        // A refused save stores neither key, even when only one field is wrong.
        QVERIFY(!core().publicStore.contains(QStringLiteral("callIceAddresses")));
        // Mended and saved again, the reason goes.
        typeInto(findItem(page, QStringLiteral("iceServersField")), QStringLiteral("stun:ok.example.org:3478"));
        // An empty addresses field is accepted, so the mended save succeeds and clears the error
        // row.
        typeInto(findItem(page, QStringLiteral("iceAddressesField")), QString());
        click(harness().window, findItem(page, QStringLiteral("saveCallSettingsButton")));
        QTRY_COMPARE(saved.size(), 2);
        QVERIFY(saved.last().first().toBool());
        QTRY_VERIFY(!error->isVisible());
        QCOMPARE(core().publicStore.value(QStringLiteral("callIceServers")), (Json {"stun:ok.example.org:3478"}));
    }

private:
    // Focuses the field, clears it and types the text. (A mouse press into a text field of this
    // page crashes the offscreen harness in Qt 6.4, so focus is given directly.)
    void typeInto(QQuickItem *field, const QString &text)
    {
        QVERIFY(field);
        scrollIntoView(field);
        field->forceActiveFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(field->hasActiveFocus());
        // Ctrl+A then Delete empties the field, checked before typing starts.
        QTest::keyClick(harness().window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(harness().window, Qt::Key_Delete);
        QCOMPARE(field->property("text").toString(), QString());
        for (const QChar c : text)
            QTest::keyClick(harness().window, c.toLatin1());
        QCOMPARE(field->property("text").toString(), text);
    }
};

QUILLMERE_TEST(TestDebug)

#include "tst_debug.moc"
