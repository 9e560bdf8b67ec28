// The group settings screen: what each role sees, the owner's edits, slow mode, invite links
// and their codes, leaving and disbanding; over a fake core, through the state and the view.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "groups/GroupSettingsPageState.h"
#include "groups/GroupSettingsTexts.h"
#include "libso/PendingCalls.h"
#include "platform/DesktopFilePicker.h"
#include "widgets/GeneralAvatarState.h"
#include "gen_l10n/L10n.h"
#include "ui/Toast.h"
#include "theme/Theme.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds the page-information payload the fake core returns for group g1. Only the caller's role,
// the description, the slow-mode interval in seconds and the pending-request count vary. The name
// "Hikers", the count of 4 members, the "active" group status and the "joined" member status stay
// fixed, and tests overwrite single fields of the result when they need other values.
Json pageInfo(const char *role, const char *description = "", qint64 slow = 0, qint64 pending = 0)
{
    Json group = Json::object();
    group["local_group_id"] = "g1";
    group["name"] = "Hikers";
    group["description"] = description;
    group["avatar"] = "";
    group["member_count"] = 4;
    group["status"] = "active";
    group["slow_mode_interval"] = slow;
    Json mine = Json::object();
    mine["role"] = role;
    mine["status"] = "joined";
    Json info = Json::object();
    info["group_info"] = group;
    info["my_member_info"] = mine;
    info["pending_request_count"] = pending;
    return info;
}

// Every tile name the settings page can show, in the order the role test collects visible tiles.
// The expected lists in tilesFollowTheRole_data must keep this same order, or the QCOMPARE of the
// two lists fails even when the same tiles are shown.
const char *const kTiles[] = {"inviteMembersTile", "groupQrCodeTile", "manageMembersTile",
    "manageAdminsTile", "bannedMembersTile", "pendingRequestsTile", "slowModeTile", "pollTile",
    "disbandGroupTile", "leaveGroupTile"};

} // namespace

// All tests share one fake core. Its handlers are registered once in initTestCase and read the
// member answers below at the time of each call, so a test steers the core by assigning those
// fields before it acts. init resets the fields before every test function.
class TestGroupSettings : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The answer every pageInfo read receives. Because it is read anew on each call, assigning it
    // before a reload or a global event changes what the page sees next.
    // slowModeChoiceSendsItsIntervalAndReloads and disbandedGroupOffersNothing depend on this.
    Json info;
    // The answer given to updateInfo. It is an ok answer unless a test sets a failure, as
    // failedSaveKeepsTheEdits does.
    Json updateAnswer;
    // One answer shared by leave and dismiss, so a single field drives both the member's leave and
    // the owner's disband.
    Json leaveAnswer;
    // The link text the createInviteLink answer carries back to the page.
    QString link;

    // The window of page (the settings of g1 unless told), once shown; null when it does not show.
    QQuickWindow *openView(QQmlApplicationEngine &engine,
        const QString &page = QStringLiteral("GroupSettingsPage { localGroupId: \"g1\"; groupName: \"Hikers\" }"),
        int height = 1400)
    {
        // Registers the qrc root as an import path so the page types named in the window QML can
        // be resolved.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Wraps the page in a 420-wide window of the given height. The join page test asks for 720
        // instead of the default 1400.
        engine.loadData(pageWindowQml(page, 420, height));
        // value(0) yields null when loading produced no root object, and qobject_cast yields null
        // when the root is not a window. Either way callers get null and fail on QVERIFY.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        // A window that never becomes exposed is treated like one that never loaded.
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

private slots:
    // Answers that the page needs before it can show anything are registered as synchronous. The
    // rest are asynchronous, so tests wait on the state's answered signal or poll the fake's
    // counters.
    void initTestCase()
    {
        // Routes the page's core calls into this fake until cleanupTestCase clears the handler
        // again.
        setHandler(&fake);
        // pageInfo answers synchronously. That is why saveSendsOnlyWhatChanged can read
        // descriptionText right after start() without waiting.
        fake.sync.insert(nameOf(M::Groups::pageInfo),
            [this](const QString &) { return info; });
        fake.async.insert(nameOf(M::Groups::updateInfo),
            [this](const QString &) { return updateAnswer; });
        // setSlowMode always succeeds, so that test checks only the request sent and the reload
        // that follows.
        fake.async.insert(nameOf(M::Groups::setSlowMode),
            [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(nameOf(M::Groups::createInviteLink),
            [this](const QString &) { return ScreenFake::ok(link.toStdString()); });
        fake.async.insert(nameOf(M::Groups::leave),
            [this](const QString &) { return leaveAnswer; });
        fake.async.insert(nameOf(M::Groups::dismiss),
            [this](const QString &) { return leaveAnswer; });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    // Runs before every test function. Clearing the recorded calls makes each call count start at
    // zero, and the defaults are an owner's page and successful update and leave answers.
    // fake.kvWriteCode is not reset here; the test that sets it puts it back itself.
    void init()
    {
        fake.calls.clear();
        info = ScreenFake::ok(pageInfo("owner"));
        updateAnswer = ScreenFake::ok();
        leaveAnswer = ScreenFake::ok();
    }

    // Each row gives the page answer, the tiles expected visible in kTiles order, and whether the
    // group name is an editable field rather than a label.
    void tilesFollowTheRole_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("editable");
        QTest::newRow("owner") << ScreenFake::ok(pageInfo("owner"))
                               << QStringList {"inviteMembersTile", "groupQrCodeTile",
                                      "manageMembersTile", "manageAdminsTile", "bannedMembersTile",
                                      "pendingRequestsTile", "slowModeTile", "pollTile",
                                      "disbandGroupTile"}
                               << true;
        // Administrators leave; only the owner disbands.
        QTest::newRow("admin") << ScreenFake::ok(pageInfo("admin"))
                               << QStringList {"inviteMembersTile", "groupQrCodeTile",
                                      "manageMembersTile", "pendingRequestsTile", "pollTile",
                                      "leaveGroupTile"}
                               << false;
        QTest::newRow("member") << ScreenFake::ok(pageInfo("member"))
                                << QStringList {"inviteMembersTile", "pollTile", "leaveGroupTile"}
                                << false;
        // A failed load is expected to show the same tiles as a plain member and a read-only name.
        QTest::newRow("load failed") << ScreenFake::fail(500, "down")
                                     << QStringList {"inviteMembersTile", "pollTile", "leaveGroupTile"}
                                     << false;
    }
    // pollTile is visible in every row, so waiting for it is a sign the page has finished loading.
    // After that, every tile in kTiles is checked once.
    void tilesFollowTheRole()
    {
        QFETCH(Json, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, editable);
        info = answer;
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("pollTile")));
        QStringList visible;
        for (const char *tile : kTiles)
            if (findVisible(window->contentItem(), QString::fromLatin1(tile)))
                visible << QString::fromLatin1(tile);
        QCOMPARE(visible, shown);
        // Exactly one of the name field and the name label must be visible: the field only when
        // the row is editable, the label only when it is not.
        QCOMPARE(findVisible(window->contentItem(), QStringLiteral("groupNameField")) != nullptr, editable);
        QCOMPARE(findVisible(window->contentItem(), QStringLiteral("groupNameLabel")) != nullptr, !editable);
        window->close();
        delete window;
    }

    // A member reads the group's name as it was written; the owner edits the name itself.
    void groupNameReadsAsWritten()
    {
        // The name the screen is opened with and the group's stored one alike.
        Json stored = pageInfo("member");
        // The stored name and the name the page is opened with both carry the U+202E control
        // character.
        stored["group_info"]["name"] = "Hikers\u202Eevil";
        info = ScreenFake::ok(stored);
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine,
            QStringLiteral("GroupSettingsPage { localGroupId: \"g1\"; groupName: \"Hikers\\u202Eevil\" }"));
        QVERIFY(window);
        QQuickItem *label = nullptr;
        QTRY_VERIFY((label = findVisible(window->contentItem(), QStringLiteral("groupNameLabel"))));
        // The label is expected to drop the U+202E character and wrap the remaining text in the
        // U+2068 and U+2069 isolate marks. The same text is expected from both sources of the
        // name.
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("\u2068Hikersevil\u2069"));
        window->close();
        delete window;
    }

    // The member count and slow mode's subtitle follow a change of language while the screen
    // is open.
    void wordingFollowsTheLanguage()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *count = nullptr;
        QTRY_VERIFY((count = findVisible(window->contentItem(), QStringLiteral("memberCountLabel"))));
        // English is the language in force when the test starts.
        QCOMPARE(count->property("text").toString(), QStringLiteral("4 members"));
        // The guard puts English back even when a QTRY macro fails and returns early, so later
        // tests still compare against English text.
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        // The expected text comes from the localisation's own plural form for 4 rather than a
        // fixed string. The label must update without reopening the page.
        QTRY_COMPARE(count->property("text").toString(), L10n::instance().tr().members(4));
        // Makes sure the Japanese text really differs from the English one. Without this, the
        // comparison above would pass even if the label never changed language.
        QVERIFY(count->property("text").toString() != QStringLiteral("4 members"));
    }

    void badgeText_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // A count of 0 gives an empty badge text. Counts of 100 and above are capped at "99+",
        // while 99 itself is shown in full.
        QTest::newRow("0") << qint64(0) << "";
        QTest::newRow("5") << qint64(5) << "5";
        QTest::newRow("99") << qint64(99) << "99";
        QTest::newRow("100") << qint64(100) << "99+";
        QTest::newRow("250") << qint64(250) << "99+";
    }
    void badgeText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(GroupSettingsTexts::badgeText(count), text);
    }

    void slowModeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << qint64(0) << "Not Enabled";
        // Intervals under a minute are shown in seconds.
        QTest::newRow("59") << qint64(59) << "1 message every 59 seconds";
        QTest::newRow("60") << qint64(60) << "1 message every 1 minutes";
        // Minutes are whole and rounded down: 90 seconds divided by 60 is 1, so the text reads "1
        // message every 1 minutes", the same as for 60 seconds.
        QTest::newRow("90") << qint64(90) << "1 message every 1 minutes";
        QTest::newRow("3600") << qint64(3600) << "1 message every 60 minutes";
    }
    void slowModeText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(GroupSettingsTexts::slowModeText(seconds), text);
    }

    void saveSendsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // An empty request means no updateInfo call may be made at all.
        QTest::addColumn<QString>("request"); // "" = no call
        QTest::newRow("nothing") << "Hikers" << "old" << "";
        // The name is trimmed before it is compared: "Hikers " trims to the stored "Hikers", so
        // nothing has changed and nothing is sent.
        QTest::newRow("name back to the original") << "Hikers " << "old" << "";
        // A name that is blank after trimming is never sent. The description is also unchanged
        // here, so no call is made.
        QTest::newRow("blank name never sent") << "   " << "old" << "";
        // Only the trimmed name is sent, under group_name, together with the group id.
        QTest::newRow("new name") << " Hill walkers " << "old"
                                  << R"({"local_group_id":"g1","group_name":"Hill walkers"})";
        // A whitespace-only description trims to "" and is sent as an empty description. Unlike
        // the name, the description may be cleared.
        QTest::newRow("description emptied") << "Hikers" << "   "
                                             << R"({"local_group_id":"g1","description":""})";
        // When both fields change, both are sent in one request. The expected JSON places
        // description before group_name.
        QTest::newRow("both") << "Walkers" << " Sundays "
                              << R"({"local_group_id":"g1","description":"Sundays","group_name":"Walkers"})";
    }
    void saveSendsOnlyWhatChanged()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, request);
        // Loads the owner's page with the description "old", so each row's description compares
        // against that value.
        info = ScreenFake::ok(pageInfo("owner", "old"));
        GroupSettingsPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.setGroupName(QStringLiteral("Hikers"));
        s.start();
        QCOMPARE(s.descriptionText(), QStringLiteral("old"));
        s.setNameText(name);
        s.setDescriptionText(description);
        QSignalSpy answered(&s, &GroupSettingsPageState::answered);
        s.saveGroupInfo();
        // With nothing to send, answered is still emitted once, and synchronously, before
        // saveGroupInfo returns. The state is also left not dirty.
        if (request.isEmpty()) {
            QCOMPARE(answered.size(), 1);
            QCOMPARE(fake.count(nameOf(M::Groups::updateInfo)), 0);
            QVERIFY(!s.dirty());
            return;
        }
        // The update answers asynchronously, so the test waits up to a second for it.
        QVERIFY(answered.wait(1000));
        QCOMPARE(fake.callsOf(M::Groups::updateInfo), QStringList {request});
        // A successful save reloads.
        QCOMPARE(fake.count(nameOf(M::Groups::pageInfo)), 2);
    }

    void failedSaveKeepsTheEdits()
    {
        // The update is refused with a 400 answer.
        updateAnswer = ScreenFake::fail(400, "Only the group owner or an administrator can do this.");
        GroupSettingsPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.setGroupName(QStringLiteral("Hikers"));
        s.start();
        s.setNameText(QStringLiteral("Walkers"));
        QSignalSpy answered(&s, &GroupSettingsPageState::answered);
        s.saveGroupInfo();
        QVERIFY(answered.wait(1000));
        // After a refusal the edits stay in place and the state stays dirty. The pageInfo count of
        // 1 is the read from start() alone, which shows a failed save triggers no reload.
        QVERIFY(s.dirty());
        QCOMPARE(s.nameText(), QStringLiteral("Walkers"));
        QCOMPARE(fake.count(nameOf(M::Groups::pageInfo)), 1);
    }

    void slowModeChoiceSendsItsIntervalAndReloads()
    {
        // The page starts with a 30-second interval, and the subtitle reflects it immediately
        // because pageInfo answers synchronously.
        info = ScreenFake::ok(pageInfo("owner", "", 30));
        GroupSettingsPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.start();
        QCOMPARE(s.slowModeSubtitle(), QStringLiteral("1 message every 30 seconds"));
        // The core's answer changes before the choice is made. The subtitle can only read "Not
        // Enabled" afterwards if setSlowMode's success led to a fresh pageInfo read.
        info = ScreenFake::ok(pageInfo("owner", "", 0));
        QSignalSpy answered(&s, &GroupSettingsPageState::answered);
        s.setSlowMode(0);
        QVERIFY(answered.wait(1000));
        // The chosen interval is sent as interval_seconds, and 0 turns slow mode off.
        QCOMPARE(fake.callsOf(M::Groups::setSlowMode),
            QStringList {R"({"local_group_id":"g1","interval_seconds":0})"});
        QCOMPARE(s.slowModeSubtitle(), QStringLiteral("Not Enabled"));
    }

    // The slow-mode dialog, opened from its tile, marks the interval in force and only it;
    // Off carries the mark while slow mode is off.
    void slowModeDialogMarksTheCurrentInterval_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("thirty seconds") << 30;
        QTest::newRow("off") << 0;
    }
    void slowModeDialogMarksTheCurrentInterval()
    {
        QFETCH(int, interval);
        // The page is loaded with the row's interval in force: 30 seconds, or 0 for off.
        info = ScreenFake::ok(pageInfo("owner", "", interval));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), QStringLiteral("slowModeTile"))));
        click(window, tile);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("slowModeDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QStringList marked;
        // Every choice row the dialog offers must exist. Each row counts as marked when its check
        // item is visible, and exactly one row, the interval in force, may carry the check.
        for (int s : {0, 5, 10, 15, 30, 60, 300, 3600}) {
            QQuickItem *row = findVisible(window->contentItem(),
                QStringLiteral("slowModeChoice%1").arg(s));
            QVERIFY2(row, qPrintable(QString::number(s)));
            if (findVisible(row, QStringLiteral("slowModeChoiceCheck")))
                marked << QString::number(s);
        }
        QCOMPARE(marked, QStringList {QString::number(interval)});
        // Screenshots are taken only for the 30-second row.
        if (interval == 30)
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("slow-mode-dialog"));
        QMetaObject::invokeMethod(dialog, "close");
        delete window;
        // Restores the owner's default page answer.
        info = ScreenFake::ok(pageInfo("owner"));
    }

    // The settings open, then the language switched: the slow-mode choices read in the new
    // language.
    void slowModeChoicesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }
    void slowModeChoicesFollowTheLanguage()
    {
        QFETCH(QString, code);
        info = ScreenFake::ok(pageInfo("owner"));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), QStringLiteral("slowModeTile"))));
        // The guard returns to English whatever the outcome of the test.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        // The language is switched after the page is open but before the dialog is created. The
        // choices must therefore read in the new language when the dialog first shows.
        QVERIFY(L10n::instance().setLocaleCode(code));
        const AppLocalizations &t = L10n::instance().tr();
        click(window, tile);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("slowModeDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // A sample of three choices, with labels taken from the localisation in force.
        const std::pair<int, QString> choices[] = {{0, t.off()}, {10, t.tenSec()}, {60, t.oneMin()}};
        for (const auto &[seconds, label] : choices) {
            QQuickItem *row = findVisible(window->contentItem(), QStringLiteral("slowModeChoice%1").arg(seconds));
            QVERIFY(row);
            QCOMPARE(row->property("text").toString(), label);
        }
        // Makes sure the chosen language's word for off really differs from the English "Off".
        // Otherwise the label comparisons would prove nothing.
        QVERIFY(t.off() != QLatin1String("Off"));
        QMetaObject::invokeMethod(dialog, "close");
        delete window;
    }

    // A refused mute write: the switch shows the tap at once, then turns back
    // with the failure said.
    void refusedMuteTurnsTheSwitchBackAndSaysSo()
    {
        // A nonzero code makes the fake's key-value write fail.
        fake.kvWriteCode = 3;
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *muteSwitch = nullptr;
        QTRY_VERIFY((muteSwitch = findVisible(window->contentItem(), QStringLiteral("muteSwitch"))));
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        QVERIFY(!muteSwitch->property("checked").toBool());
        click(window, muteSwitch);
        // The switch turns on at once, before the write's outcome is known.
        QVERIFY(state->muted());
        // Then it turns back once the write fails.
        QTRY_VERIFY(!state->muted());
        // Sets the write code back so later tests store normally.
        fake.kvWriteCode = 0;
        QVERIFY(!muteSwitch->property("checked").toBool());
        QVERIFY(currentCapsule());
        // The failure is shown in a toast as the localised save-failed text wrapping the fake
        // store's refusal message.
        QCOMPARE(currentCapsule()->property("message").toString(),
            L10n::instance().tr().saveFailed(QStringLiteral("store refused")));
        // The failed write leaves no mute key for g1 in the store.
        QVERIFY(!fake.kv.contains(QStringLiteral("muted_conv:g1")));
        window->close();
        delete window;
    }

    void inviteLinkOpensItsCode()
    {
        // The invitation the link encodes. The link is this JSON, base64url-encoded without
        // padding, after the join prefix. The QR page is expected to show the JSON itself as
        // qrData and the whole link as linkText.
        const QString invitation = QStringLiteral(
            R"({"link_id":"l9", "server_group_id":"g1","link_type":"open","group_name":"Hikers","group_avatar":""})");
        link = QStringLiteral("quillMere://join?p=")
            + QString::fromLatin1(invitation.toUtf8().toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), QStringLiteral("groupQrCodeTile"))));
        click(window, tile);
        QQuickItem *create = nullptr;
        // The button must be both found and visible before it is clicked, since the dialog may
        // still be opening.
        QTRY_VERIFY((create = PageTest::findItem(window, QStringLiteral("createInviteLinkButton")))
            && create->isVisible());
        PageTest::clickWhenSettled(create);
        // The button asks for an open link. The expiry sent is the page's default value.
        QTRY_COMPARE(fake.callsOf(M::Groups::createInviteLink),
            QStringList {R"({"local_group_id":"g1","link_type":"open","expiry_seconds":2592000})"});
        QQuickItem *qr = nullptr;
        QTRY_VERIFY((qr = findVisible(window->contentItem(), QStringLiteral("qrDisplayPage"))));
        QCOMPARE(qr->property("qrData").toString(), invitation);
        QCOMPARE(qr->property("linkText").toString(), link);
        // The QR page takes its title from the group name and uses a fixed subtitle.
        QCOMPARE(qr->property("title").toString(), QStringLiteral("Hikers"));
        QCOMPARE(qr->property("subtitle").toString(), QStringLiteral("Scan to Join Group"));
        window->close();
        delete window;
    }

    // One group, one avatar colour: its settings header, its QR page and the join page of its
    // link all draw the group's initial on the colour of the group's identifier.
    void groupAvatarHasOneColourOnEveryScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("settings header") << "settingsAvatar";
        QTest::newRow("QR page") << "qrDisplayPage";
        QTest::newRow("join page") << "previewAvatar";
    }
    void groupAvatarHasOneColourOnEveryScreen()
    {
        QFETCH(QString, screen);
        const QString invitation = QStringLiteral(
            R"({"link_id":"l9", "server_group_id":"g1","link_type":"open","group_name":"Hikers","group_avatar":""})");
        link = QStringLiteral("quillMere://join?p=")
            + QString::fromLatin1(invitation.toUtf8().toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QQmlApplicationEngine engine;
        // The join page is opened straight from the link text in a 720-high window. The other two
        // screens start from the settings page.
        QQuickWindow *window = screen == QLatin1String("previewAvatar")
            ? openView(engine, QStringLiteral("JoinGroupPreviewPage { linkText: \"%1\" }").arg(link), 720)
            : openView(engine);
        QVERIFY(window);
        // The QR page is reached the same way as in inviteLinkOpensItsCode: through its tile and
        // then the create button.
        if (screen == QLatin1String("qrDisplayPage")) {
            QQuickItem *tile = nullptr;
            QTRY_VERIFY((tile = findVisible(window->contentItem(), QStringLiteral("groupQrCodeTile"))));
            click(window, tile);
            QQuickItem *create = nullptr;
            QTRY_VERIFY((create = PageTest::findItem(window, QStringLiteral("createInviteLinkButton")))
                && create->isVisible());
            PageTest::clickWhenSettled(create);
        }
        QQuickItem *holder = nullptr;
        QTRY_VERIFY((holder = findVisible(window->contentItem(), screen)));
        GeneralAvatarState *avatar = nullptr;
        // The avatar state appears only once the screen has built it, hence the retry.
        QTRY_VERIFY((avatar = holder->findChild<GeneralAvatarState *>()));
        // All three screens must use the group's id, g1, as the avatar identifier, even the join
        // page that starts from a link.
        QCOMPARE(avatar->identifier(), QStringLiteral("g1"));
        // The colour the circle is drawn with, not the one its state offers.
        auto *drawn = qobject_cast<QQuickItem *>(avatar->parent());
        QVERIFY(drawn);
        // The circle item is looked up under the avatar state's parent, the item that actually
        // draws it. Its drawn colour is compared with avatarColorFor("g1"), which is what ties the
        // three screens to one colour.
        QQuickItem *circle = drawn->findChild<QQuickItem *>(QStringLiteral("avatarCircle"));
        QVERIFY(circle);
        QCOMPARE(circle->property("color").value<QColor>(), avatarColorFor(QStringLiteral("g1")));
        PageTest::screenshot(window, QStringLiteral("group-avatar-") + screen);
        window->close();
        delete window;
    }

    // The owner's picture is chosen with the desktop's picker, for one image; the picture is
    // uploaded, a file of another kind is not, and the picker opens next where it was found.
    void avatarChoiceGoesThroughTheDesktopPicker()
    {
        // A real 64 by 64 PNG and an empty text file are created in a temporary directory, so the
        // picker can return actual local files.
        QTemporaryDir dir;
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString png = dir.filePath(QStringLiteral("peak.png"));
        QVERIFY(picture.save(png));
        QFile text(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        QList<FilePickerOptions> asked;
        // The chooser lambda captures answer by reference. Reassigning answer later changes what
        // the next pick returns without installing a new chooser.
        QList<QUrl> answer {QUrl::fromLocalFile(text.fileName())};
        DesktopFilePicker::setChooserForTests([&](const FilePickerOptions &o) {
            asked << o;
            return std::optional<QList<QUrl>>(answer);
        });
        // Removes the test chooser when the test ends, however it ends.
        const auto restore = qScopeGuard([] { DesktopFilePicker::setChooserForTests(nullptr); });
        // This upload handler stays registered after the test. pickedAvatarShowsAtOnce removes it
        // first thing.
        fake.async.insert(nameOf(M::Media::uploadAvatar),
            [](const QString &) { return ScreenFake::ok(Json {{"cdn_url", "https://cdn.example/g.png"}}); });
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *avatar = nullptr;
        QTRY_VERIFY((avatar = findVisible(window->contentItem(), QStringLiteral("settingsAvatar"))));
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->isOwner());
        // A text file is not taken as a picture: nothing is uploaded.
        state->pickAvatar();
        QTRY_COMPARE(asked.size(), 1);
        // The picker is asked for a single file.
        QCOMPARE(asked.first().multiple, false);
        // The name filters accept the PNG extension regardless of case, as "a.PNG" shows, and
        // reject ".txt".
        QVERIFY(DesktopFilePicker::matchesFilters(QStringLiteral("a.PNG"), asked.first().nameFilters));
        QVERIFY(!DesktopFilePicker::matchesFilters(QStringLiteral("a.txt"), asked.first().nameFilters));
        // Waits briefly so that an upload started late by the refused text file would still be
        // counted.
        QTest::qWait(20); // the refused file uploads nothing afterwards either
        QCOMPARE(fake.count(nameOf(M::Media::uploadAvatar)), 0);
        answer = {QUrl::fromLocalFile(png)};
        state->pickAvatar();
        QTRY_COMPARE(fake.count(nameOf(M::Media::uploadAvatar)), 1);
        QTRY_COMPARE(state->avatarUrl(), QStringLiteral("https://cdn.example/g.png"));
        // After a pick, the picker's start folder for this purpose becomes the folder of the
        // picked file.
        QCOMPARE(DesktopFilePicker::startFolder(asked.first().purpose), dir.path());
    }

    // The picked picture shows in the avatar at once, while it uploads; a refused upload
    // brings the group's own look back, an accepted one keeps the picture until saved.
    void pickedAvatarShowsAtOnce()
    {
        QTemporaryDir dir;
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString png = dir.filePath(QStringLiteral("peak.png"));
        QVERIFY(picture.save(png));
        // With no upload handler, the upload call stays pending and unanswered until
        // PendingCalls::expireAll.
        fake.async.remove(nameOf(M::Media::uploadAvatar)); // no answer at first
        DesktopFilePicker::setChooserForTests([&](const FilePickerOptions &) {
            return std::optional<QList<QUrl>>(QList<QUrl> {QUrl::fromLocalFile(png)});
        });
        // Restores the chooser and removes the upload handler that the last step installs.
        const auto restore = qScopeGuard([this] {
            DesktopFilePicker::setChooserForTests(nullptr);
            fake.async.remove(nameOf(M::Media::uploadAvatar));
        });
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *avatar = nullptr;
        QTRY_VERIFY((avatar = findVisible(window->contentItem(), QStringLiteral("settingsAvatar"))));
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->isOwner());
        // With no picture chosen, the avatar shows the group's initial.
        QQuickItem *shown = findVisible(avatar, QStringLiteral("avatarInitial"));
        QVERIFY(shown); // no picture yet: the initial

        // No answer yet: the picture is there while the upload runs.
        state->pickAvatar();
        QTRY_VERIFY(state->uploading());
        QTRY_VERIFY(findVisible(avatar, QStringLiteral("avatarPicture")));
        QVERIFY(!findVisible(avatar, QStringLiteral("avatarInitial")));
        // The picked file's path is kept, and that file exists, while the upload runs.
        QVERIFY(QFileInfo::exists(state->pickedAvatarPath()));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-avatar-picked"));

        // The upload times out: the group's own look comes back.
        PendingCalls::expireAll();
        QTRY_VERIFY(!state->uploading());
        // A failed upload clears the picked path, and the initial comes back in place of the
        // picture.
        QCOMPARE(state->pickedAvatarPath(), QString());
        QTRY_VERIFY(findVisible(avatar, QStringLiteral("avatarInitial")));
        QVERIFY(!findVisible(avatar, QStringLiteral("avatarPicture")));

        // Taken: the picture stays, waiting for Save.
        fake.async.insert(nameOf(M::Media::uploadAvatar),
            [](const QString &) { return ScreenFake::ok(Json {{"cdn_url", "https://cdn.example/g.png"}}); });
        state->pickAvatar();
        // A successful upload sets avatarUrl to the returned cdn_url. The picked file stays on
        // show, and Save is offered until the group is saved.
        QTRY_COMPARE(state->avatarUrl(), QStringLiteral("https://cdn.example/g.png"));
        QVERIFY(QFileInfo::exists(state->pickedAvatarPath()));
        QTRY_VERIFY(findVisible(avatar, QStringLiteral("avatarPicture")));
        QVERIFY(state->showSave());
    }

    // The owner's name field: Enter saves the new name, as Save Changes does.
    void enterInTheNameFieldSaves()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->isOwner());
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findVisible(window->contentItem(), QStringLiteral("groupNameField"))));
        // Focus must be in the name field so that Enter reaches it.
        name->forceActiveFocus();
        QTRY_VERIFY(name->hasActiveFocus());
        // Enter with no change sends nothing, matching the "nothing" row of
        // saveSendsOnlyWhatChanged.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(fake.count(nameOf(M::Groups::updateInfo)), 0); // nothing changed
        // Types " Club" one key at a time after the loaded name.
        for (const char c : QByteArray(" Club"))
            QTest::keyClick(window, c);
        QTRY_VERIFY(state->showSave());
        QTest::keyClick(window, Qt::Key_Return);
        // The second Enter sends exactly one update, and that update carries the new name.
        QTRY_COMPARE(fake.count(nameOf(M::Groups::updateInfo)), 1);
        QVERIFY(fake.callsOf(M::Groups::updateInfo).first().contains(
            QStringLiteral("Club")));
    }

    void linkWithoutInvitationShowsNoCode()
    {
        // The p parameter here is not valid base64url, so no invitation can be read from the link.
        link = QStringLiteral("quillMere://join?p=%%%");
        GroupSettingsPageState s;
        s.setLocalGroupId(QStringLiteral("g1"));
        s.start();
        QSignalSpy answered(&s, &GroupSettingsPageState::answered);
        // Asks for an approval link with an expiry of 0.
        s.createInviteLink(QStringLiteral("approval"), 0);
        // Even without a readable invitation, answered must still arrive. On a timeout, the
        // failure message lists every call the fake recorded.
        QVERIFY2(answered.wait(1000), qPrintable(fake.calls.join(QLatin1Char('\n'))));
        QCOMPARE(fake.callsOf(M::Groups::createInviteLink),
            QStringList {R"({"local_group_id":"g1","link_type":"approval","expiry_seconds":0})"});
    }

    void leaveAndDisband_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("byEnter");
        // Each row gives the role, the core's answer, which method must be called, whether the
        // dialog must end up closed, and whether Enter confirms instead of a click.
        QTest::newRow("member leaves") << "member" << ScreenFake::ok() << M::Groups::leave.name << true << false;
        QTest::newRow("admin leaves") << "admin" << ScreenFake::ok() << M::Groups::leave.name << true << false;
        QTest::newRow("member leaves by Enter") << "member" << ScreenFake::ok() << M::Groups::leave.name << true << true;
        QTest::newRow("owner disbands") << "owner" << ScreenFake::ok() << M::Groups::dismiss.name << true << false;
        // A refused disband leaves the dialog open.
        QTest::newRow("refused disband stays")
            << "owner" << ScreenFake::fail(400, "Only the group owner can do this.")
            << M::Groups::dismiss.name << false << false;
    }
    void leaveAndDisband()
    {
        QFETCH(QString, role);
        QFETCH(Json, answer);
        QFETCH(QString, method);
        QFETCH(bool, closed);
        QFETCH(bool, byEnter);
        // The dialogs lay their text out without a loop.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        info = ScreenFake::ok(pageInfo(role.toUtf8().constData()));
        leaveAnswer = answer;
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        // The owner disbands, and every other role leaves.
        const QString tileName = role == QLatin1String("owner") ? QStringLiteral("disbandGroupTile")
                                                                : QStringLiteral("leaveGroupTile");
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), tileName)));
        click(window, tile);
        const QString confirmName = role == QLatin1String("owner") ? QStringLiteral("disbandConfirm")
                                                                   : QStringLiteral("leaveConfirm");
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY((confirm = PageTest::findItem(window, confirmName)) && confirm->isVisible());
        if (byEnter) {
            // Waits for frames to be drawn before pressing Enter, so the confirmation dialog is on
            // screen when the key arrives.
            QVERIFY(waitForFrames(window));
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            PageTest::clickWhenSettled(confirm);
        }
        const quillmere::MethodSpec *called = methodNamed(method);
        QVERIFY(called);
        // Both leave and dismiss receive just the group id, g1, as their request.
        QTRY_COMPARE(fake.callsOf(*called), QStringList {QStringLiteral("g1")});
        auto *dialog = PageTest::findItem(window, role == QLatin1String("owner")
                ? QStringLiteral("disbandGroupDialog") : QStringLiteral("leaveGroupDialog"));
        Q_UNUSED(dialog);
        QObject *popup = nullptr;
        // The popup is found by objectName among all children of the root. If more than one
        // matches, the last match is used.
        for (QObject *o : engine.rootObjects().first()->findChildren<QObject *>())
            if (o->objectName() == (role == QLatin1String("owner") ? "disbandGroupDialog" : "leaveGroupDialog"))
                popup = o;
        QVERIFY(popup);
        // The dialog closes only after a successful answer.
        QTRY_COMPARE(popup->property("visible").toBool(), !closed);
        window->close();
        delete window;
    }

    // The leave and disband confirmations through the screen: the red button is red, Cancel
    // keeps the text-button colour, in both themes.
    void leaveAndDisbandColours_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("colourRole");
        QTest::addColumn<bool>("dark");
        // Each button is checked in the light and the dark theme, which gives eight rows.
        for (bool dark : {false, true}) {
            const char *theme = dark ? " (dark)" : " (light)";
            // Confirm buttons must use the theme's error colour. Cancel buttons must use the
            // text-button foreground.
            QTest::addRow("disband%s", theme) << "owner" << "disbandConfirm" << "error" << dark;
            QTest::addRow("disband, cancel%s", theme)
                << "owner" << "disbandCancel" << "textButtonForeground" << dark;
            QTest::addRow("leave%s", theme) << "member" << "leaveConfirm" << "error" << dark;
            QTest::addRow("leave, cancel%s", theme)
                << "member" << "leaveCancel" << "textButtonForeground" << dark;
        }
    }
    void leaveAndDisbandColours()
    {
        QFETCH(QString, role);
        QFETCH(QString, button);
        QFETCH(QString, colourRole);
        QFETCH(bool, dark);
        // Remembers the current theme mode, and the guard restores it so later tests run in the
        // original theme.
        const auto was = KVStorePublic::ThemeMode(Theme::instance().themeMode());
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        const auto restore = qScopeGuard([was] { Theme::instance().setThemeMode(was); });
        info = ScreenFake::ok(pageInfo(role.toUtf8().constData()));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        const QString tileName = role == QLatin1String("owner") ? QStringLiteral("disbandGroupTile")
                                                                : QStringLiteral("leaveGroupTile");
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), tileName)));
        click(window, tile);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = PageTest::findItem(window, button)) && shown->isVisible());
        // The expected colour is read from the Theme property named by colourRole. It must be
        // valid, so that a misspelt role fails the test instead of comparing against an invalid
        // colour.
        const QColor expected = Theme::instance().property(colourRole.toLatin1().constData()).value<QColor>();
        QVERIFY(expected.isValid());
        // Compares the colour the button text is drawn with against the theme colour, retrying
        // while the dialog settles.
        QTRY_COMPARE(drawnTextColour(shown), expected);
        if (!dark && colourRole == QLatin1String("error"))
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("confirm-") + button);
        window->close();
        delete window;
    }

    // The events of one change (the group's and its members') read the page information once;
    // the owner's own save reads it once, also when the core tells of the change before it
    // answers.
    void oneChangeReadsOnce()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->isOwner());
        // Counts pageInfo reads, including the one made when the page opened.
        const auto reads = [this] { return fake.count(nameOf(M::Groups::pageInfo)); };
        const int opened = reads();
        QSignalSpy changed(state, &GroupSettingsPageState::infoChanged);
        // A group event and a member event for g1, emitted back to back, must lead to exactly one
        // more read.
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(reads(), opened + 1);
        // Another group's change reads nothing.
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g2"));
        // A short wait, so that a read the g2 event wrongly triggered would have time to show up
        // in the count.
        QTest::qWait(30); // shows that nothing is read
        QCOMPARE(reads(), opened + 1);

        // The save: the core tells of the change before its answer comes.
        fake.async.insert(nameOf(M::Groups::updateInfo), [this](const QString &) {
            emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
            return updateAnswer;
        });
        // Puts back the plain updateInfo handler when the test ends.
        const auto restore = qScopeGuard([this] {
            fake.async.insert(nameOf(M::Groups::updateInfo),
                [this](const QString &) { return updateAnswer; });
        });
        state->setNameText(QStringLiteral("Hikers Club"));
        QSignalSpy answered(state, &GroupSettingsPageState::answered);
        state->saveGroupInfo();
        QTRY_VERIFY(!answered.isEmpty());
        QTest::qWait(30); // shows that the event reads nothing after the save's own read
        // Only one read is added: the reload after the save. The event that arrived during the
        // save reads nothing.
        QCOMPARE(reads(), opened + 2);
        delete window;
    }

    // The group disbanded while its settings are open: no members, nothing left to do in it, the
    // open Leave dialog closed and leaving no longer asked of the core.
    void disbandedGroupOffersNothing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("memberStatus");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("why");
        // A disbanded group shows no member count. A member whose status is "left" in an active
        // group still sees "4 members". Each case has its own message.
        QTest::newRow("disbanded") << "disbanded" << "joined" << "" << "Group has been disbanded";
        QTest::newRow("removed") << "active" << "left" << "4 members" << "You are not a member of this group";
    }
    void disbandedGroupOffersNothing()
    {
        QFETCH(QString, status);
        QFETCH(QString, memberStatus);
        QFETCH(QString, count);
        QFETCH(QString, why);
        // A member's page, so the Leave tile is offered and its dialog can be opened first.
        info = ScreenFake::ok(pageInfo("member"));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openView(engine);
        QVERIFY(window);
        QQuickItem *leave = nullptr;
        QTRY_VERIFY((leave = findVisible(window->contentItem(), QStringLiteral("leaveGroupTile"))));
        click(window, leave);
        QObject *dialog = nullptr;
        for (QObject *o : engine.rootObjects().first()->findChildren<QObject *>())
            if (o->objectName() == QLatin1String("leaveGroupDialog"))
                dialog = o;
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());

        Json gone = pageInfo("member");
        gone["group_info"]["status"] = status.toStdString();
        gone["my_member_info"]["status"] = memberStatus.toStdString();
        // The core's next answer carries the changed group and member statuses. The g1 event that
        // follows makes the page read it.
        info = ScreenFake::ok(gone);
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        // The Leave dialog that was open closes by itself once the new statuses arrive.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QQuickItem *goneText = nullptr;
        QTRY_VERIFY((goneText = findVisible(window->contentItem(), QStringLiteral("groupGoneText"))));
        QCOMPARE(goneText->property("text").toString(), why);
        // A disbanded group shows no count (none it shows would be true).
        QQuickItem *members = findVisible(window->contentItem(), QStringLiteral("memberCountLabel"));
        // A label that is not visible counts as an empty text.
        QCOMPARE(members ? members->property("text").toString() : QString(), count);
        // No tile at all remains visible, and neither does the mute switch.
        for (const char *name : kTiles)
            QVERIFY2(!findVisible(window->contentItem(), QString::fromLatin1(name)), name);
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("muteSwitch")));
        // Enter where the dialog was asks nothing of the core.
        QTest::keyClick(window, Qt::Key_Return);
        auto *state = window->findChild<GroupSettingsPageState *>();
        QVERIFY(state);
        // Calling leaveGroup on the state directly must not reach the core either, just as Enter
        // does not.
        state->leaveGroup();
        QTest::qWait(30); // shows that no leave is sent
        QCOMPARE(fake.count(nameOf(M::Groups::leave)), 0);
        // The data tag, disbanded or removed, names the screenshot.
        PageTest::screenshotThemesAndJapanese(window,
            QStringLiteral("group-settings-") + QString::fromLatin1(QTest::currentDataTag()));
        delete window;
    }
};

QUILLMERE_TEST(TestGroupSettings)
#include "tst_groupsettings.moc"
