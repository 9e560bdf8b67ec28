/*
 * Tests UserDetailPageState and the UserDetailPage QML built on it. A load asks the faked core for
 * the profile through async userInfo and for the relationship status and remark through sync
 * calls. The fake answers from profileAnswer, statusAnswer and remarkAnswer, which init resets
 * before each test. A wrapper around the fake's onAsync can hold userInfo requests back, keeping
 * their request ids in heldProfiles so answer() can deliver them later, in any order, through
 * HandlerAsync::handleApiResponse. One engine, created in initTestCase and deleted in
 * cleanupTestCase, loads every test window. View tests find items by objectName with collect and
 * visibleItem and press them at their centre.
 */
#include "PageTestSupport.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "contacts/UserDetailPageState.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// The prekey "AAEC" is the key tests expect shown as "000102", and create_time is the seconds
// value that registrationDate also checks.
Json profile(const char *id, const char *nickname)
{
    Json u = Json::object();
    u["user_id"] = id;
    u["nickname"] = nickname;
    u["avatar_url"] = "";
    u["info"] = "";
    u["address"] = "Lisbon";
    u["prekey_public_key"] = "AAEC";
    u["create_time"] = 1741305600;
    return u;
}

// Depth-first over childItems: it appends each matching visible item in tree order and descends
// into every child, whatever that child's visibility.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (item->objectName() == name && item->isVisible())
        out << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}

// Returns nullptr when nothing visible carries the name, which is how tests assert that something
// is not shown.
QQuickItem *visibleItem(QQuickItem *root, const char *name)
{
    QList<QQuickItem *> out;
    collect(root, QString::fromLatin1(name), out);
    return out.isEmpty() ? nullptr : out.first();
}

// Maps the item's centre to scene coordinates, since QTest::mouseClick on a window takes window
// positions.
void clickCentre(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

// The details of the peer "peer-x" filling a window.
constexpr const char *peerDetailWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Quillmere
    ApplicationWindow {
        visible: true; width: 420; height: 800
        UserDetailPage { anchors.fill: parent; userId: "peer-x"; name: "P" }
    })";

class TestUserDetail : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The three answers are read by the handlers on each call, so a test sets them before the
    // state loads.
    Json profileAnswer;
    Json statusAnswer;
    Json remarkAnswer;
    // Profile answers held back by the test (request id), when holding.
    bool holdProfiles = false;
    // Request ids in the order the requests were issued, so index 0 is the oldest load.
    QStringList heldProfiles;
    // Shared by every view test; root objects from earlier tests stay in it, which is why
    // loadWindow counts roots instead of taking the first.
    QQmlApplicationEngine *engine = nullptr;

    // A load that adds no root object, for example after a QML error, or a window that is never
    // exposed, yields nullptr, which callers check with QVERIFY.
    QQuickWindow *loadWindow(const char *qml)
    {
        const int before = int(engine->rootObjects().size());
        engine->loadData(qml);
        if (engine->rootObjects().size() != before + 1)
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // Wraps the result in the request_id/result payload the async handler expects. It then
    // processes events three times so queued deliveries reach the state before the test looks at
    // it.
    void answer(const QString &id, Json result)
    {
        Json payload = Json::object();
        payload["request_id"] = id.toStdString();
        payload["result"] = std::move(result);
        HandlerAsync::handleApiResponse(payload);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The spy is made before start so an answer that arrives at once is not missed. When profiles
    // are held the load cannot finish, so no wait is made.
    std::unique_ptr<UserDetailPageState> shown(const char *id)
    {
        auto s = std::make_unique<UserDetailPageState>();
        s->setUserId(QString::fromLatin1(id));
        s->setName(QStringLiteral("Opener name"));
        // Waits at most one second; a load that does not finish still returns the state, and the
        // caller's checks then fail.
        QSignalSpy loaded(s.get(), &UserDetailPageState::loadFinished);
        s->start();
        if (!holdProfiles)
            loaded.wait(1000);
        return s;
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Rows whose user id equals this one are treated as the user's own profile.
        User me;
        me.userId = QStringLiteral("me-000000000000000000");
        Global::setCurrentUser(me);
        // Keeps the fake's previous hook as base. For userInfo while holding, it records a fresh
        // id from fake.asyncCounter and returns it without answering; all other calls go through
        // unchanged.
        fake.onAsync = [this, base = fake.onAsync](const QString &method, const QString &params) {
            if (method == QLatin1String(M::Contacts::userInfo.name) && holdProfiles) {
                const QString id = QStringLiteral("profile-%1").arg(++fake.asyncCounter);
                heldProfiles << id;
                return id;
            }
            return base(method, params);
        };
        fake.async.insert(nameOf(M::Contacts::userInfo),
            [this](const QString &) { return profileAnswer; });
        fake.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [this](const QString &) { return statusAnswer; });
        fake.sync.insert(
            nameOf(M::Contacts::remark), [this](const QString &) { return remarkAnswer; });
    }
    void cleanupTestCase()
    {
        delete engine;
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        profileAnswer = ScreenFake::ok(profile("peer-1234567890abcdefXYZ", "Peer"));
        statusAnswer = ScreenFake::ok(1);
        remarkAnswer = ScreenFake::ok("Old friend");
        holdProfiles = false;
        heldProfiles.clear();
        // These handlers are inserted only by some tests; removing them keeps each test from
        // inheriting another's answers.
        fake.async.remove(nameOf(M::Contacts::changeRelationshipStatus));
        fake.async.remove(nameOf(M::Contacts::addFriend));
        fake.sync.remove(nameOf(M::Contacts::setRemark));
    }

    void keyHex_data()
    {
        // The key is shown as upper-case hex of its decoded bytes; empty input stays empty, and
        // text that does not decode, including non-Latin text, is shown as given.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("three bytes") << QStringLiteral("AAEC") << QStringLiteral("000102");
        QTest::newRow("not base64") << QStringLiteral("!!") << QStringLiteral("!!");
        QTest::newRow("non-latin text") << QStringLiteral("鍵鍵") << QStringLiteral("鍵鍵");
        QTest::newRow("upper case hex") << QStringLiteral("/+8=") << QStringLiteral("FFEF");
    }
    void keyHex()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(UserDetailPageState::keyHex(key), shown);
    }

    void registrationDate_data()
    {
        // Times in seconds and in milliseconds must name the same day, and zero names the epoch's
        // day.
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("date");
        QTest::newRow("seconds") << qint64(1741305600) << QStringLiteral("2025-03-07");
        QTest::newRow("milliseconds") << qint64(1741305600000) << QStringLiteral("2025-03-07");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("1970-01-01");
    }
    void registrationDate()
    {
        QFETCH(qint64, time);
        QFETCH(QString, date);
        QCOMPARE(UserDetailPageState::formatRegistrationDate(time), date);
    }

    void actionsFollowWhoAndStatus_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("canBlock");
        QTest::addColumn<bool>("canUnblock");
        using A = UserDetailPageState::MainAction;
        const QString peer = QStringLiteral("peer-1234567890abcdefXYZ");
        QTest::newRow("stranger") << peer << 0 << int(A::SendFriendRequest) << true << false << true
                                  << false;
        QTest::newRow("friend") << peer << 1 << int(A::SendMessage) << true << true << true
                                << false;
        QTest::newRow("blocked") << peer << 2 << int(A::Blocked) << true << false << false << true;
        QTest::newRow("unknown status")
            << peer << 7 << int(A::SendFriendRequest) << true << false << true << false;
        // For the user's own id the status is ignored: the action is EditProfile and the menu is
        // hidden.
        QTest::newRow("self, status 1") << QStringLiteral("me-000000000000000000") << 1
                                        << int(A::EditProfile) << false << true << true << false;
    }
    void actionsFollowWhoAndStatus()
    {
        QFETCH(QString, userId);
        QFETCH(int, status);
        QFETCH(int, action);
        QFETCH(bool, menu);
        QFETCH(bool, canDelete);
        QFETCH(bool, canBlock);
        QFETCH(bool, canUnblock);
        // Set before shown so the load reads this status.
        statusAnswer = ScreenFake::ok(status);
        auto s = shown(userId.toLatin1().constData());
        QCOMPARE(int(s->mainAction()), action);
        QCOMPARE(s->showMenu(), menu);
        QCOMPARE(s->canDeleteFriend(), canDelete);
        QCOMPARE(s->canBlock(), canBlock);
        QCOMPARE(s->canUnblock(), canUnblock);
    }

    void loadReadsTheThreeAnswers()
    {
        auto s = shown("peer-1234567890abcdefXYZ");
        QVERIFY(!s->loading());
        QCOMPARE(s->nickname(), QStringLiteral("Peer"));
        QCOMPARE(s->remark(), QStringLiteral("Old friend"));
        QCOMPARE(s->relationshipStatus(), 1);
        QCOMPARE(s->prekeyHex(), QStringLiteral("000102"));
        QVERIFY(fake.calls.contains(
            recordedCall("async", M::Contacts::userInfo, QStringLiteral("peer-1234567890abcdefXYZ"))));
        QVERIFY(fake.calls.contains(
            recordedCall("sync", M::Contacts::relationshipStatus, QStringLiteral("peer-1234567890abcdefXYZ"))));
        // Besides the two reads, the load asks the core to check for updates, with a list holding
        // just this id.
        QVERIFY(fake.calls.contains(recordedCall("async", M::Contacts::checkUserUpdated, R"({"user_ids":["peer-1234567890abcdefXYZ"]})")));
    }

    // The core's sentence as it stands; for the bridge's own failure, ours.
    void profileFailureStillTakesStatusAndRemark_data()
    {
        // The bridge's own time-out code 100000 and an empty message both fall back to the
        // localized "try again later"; a non-empty core message is shown as it stands.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bridge time-out")
            << 100000 << "Service timeout" << L10n::instance().tr().pleaseTryAgainLater();
        QTest::newRow("refused without words")
            << 400 << "" << L10n::instance().tr().pleaseTryAgainLater();
        QTest::newRow("core's sentence")
            << 400 << "This user could not be found." << "This user could not be found.";
    }
    void profileFailureStillTakesStatusAndRemark()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        profileAnswer = ScreenFake::fail(code, message.toUtf8().constData());
        statusAnswer = ScreenFake::ok(2);
        // The profile fails, yet the status and remark reads still fill their fields, so the page
        // can show the blocked state beside the error.
        auto s = this->shown("peer-x");
        QVERIFY(s->hasError());
        QCOMPARE(s->errorText(), shown);
        QCOMPARE(s->relationshipStatus(), 2);
        QCOMPARE(s->remark(), QStringLiteral("Old friend"));
    }

    void failedStatusReadKeepsTheBlockedState()
    {
        statusAnswer = ScreenFake::ok(2);
        auto s = shown("peer-x");
        QCOMPARE(s->relationshipStatus(), 2);
        // On reload the status read fails; the state keeps the 2 it had instead of resetting, so a
        // blocked peer does not look unblocked.
        statusAnswer = ScreenFake::fail(5, "db busy");
        QSignalSpy loaded(s.get(), &UserDetailPageState::loadFinished);
        s->load();
        QVERIFY(loaded.wait());
        QCOMPARE(s->relationshipStatus(), 2);
    }

    void newestLoadWins()
    {
        holdProfiles = true;
        auto s = shown("peer-x");
        s->load();
        // Two held requests prove the second load issued its own request instead of reusing the
        // first.
        QCOMPARE(heldProfiles.size(), 2);
        answer(heldProfiles[1], ScreenFake::ok(profile("peer-x", "Newer")));
        // The older answer arrives last and is ignored, because only the newest request's answer
        // is applied.
        answer(heldProfiles[0], ScreenFake::ok(profile("peer-x", "Older")));
        QCOMPARE(s->nickname(), QStringLiteral("Newer"));
    }

    void answerAfterCloseIsDropped()
    {
        holdProfiles = true;
        auto s = shown("peer-x");
        // The state is destroyed while its request is still held; delivering the answer afterwards
        // must not reach it.
        s.reset();
        answer(heldProfiles[0], ScreenFake::ok(profile("peer-x", "Late"))); // no crash
        QVERIFY(true);
    }

    void reloadOnlyForThisUser()
    {
        auto s = shown("peer-x");
        const int before = fake.count(nameOf(M::Contacts::userInfo));
        // The reload event carries a user id; an event for another user must not start a load.
        emitGlobalEvent(GlobalEventType::userReloadUserInfo, QStringLiteral("someone-else"));
        QTest::qWait(10); // no reload follows
        QCOMPARE(fake.count(nameOf(M::Contacts::userInfo)), before);
        emitGlobalEvent(GlobalEventType::userReloadUserInfo, QStringLiteral("peer-x"));
        QTRY_COMPARE(fake.count(nameOf(M::Contacts::userInfo)), before + 1);
    }

    void changeRelationship_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("statusAfter");
        // Code 0 accepts the change to status 2; any failure leaves the status at 1, as loaded
        // from init.
        QTest::newRow("accepted") << 0 << 2;
        QTest::newRow("refused") << 9 << 1;
    }
    void changeRelationship()
    {
        QFETCH(int, code);
        QFETCH(int, statusAfter);
        fake.async.insert(
            nameOf(M::Contacts::changeRelationshipStatus), [code](const QString &) {
                return code == 0 ? ScreenFake::ok() : ScreenFake::fail(code, "nope");
            });
        auto s = shown("peer-x");
        QSignalSpy done(s.get(), &UserDetailPageState::actionFinished);
        // Sends the user id and the new status as JSON, and the status updates only after the core
        // answers.
        s->changeRelationship(2);
        QVERIFY(done.wait());
        QCOMPARE(s->relationshipStatus(), statusAfter);
        QVERIFY(fake.calls.contains(recordedCall("async", M::Contacts::changeRelationshipStatus, R"({"user_id":"peer-x","status":2})")));
    }

    void deleteNeedsConfirmation()
    {
        fake.async.insert(nameOf(M::Contacts::changeRelationshipStatus),
            [](const QString &) { return ScreenFake::ok(); });
        auto s = shown("peer-x");
        QSignalSpy asked(s.get(), &UserDetailPageState::deleteConfirmationRequested);
        // confirmDeleteFriend only asks; nothing goes to the core until the answer.
        s->confirmDeleteFriend();
        QCOMPARE(asked.size(), 1);
        // The confirmation names the peer by remark when there is one.
        QVERIFY(s->deleteConfirmationText().contains(QStringLiteral("Old friend")));
        s->answerDeleteConfirmation(false);
        QCOMPARE(fake.count(nameOf(M::Contacts::changeRelationshipStatus)), 0);
        QSignalSpy done(s.get(), &UserDetailPageState::actionFinished);
        s->answerDeleteConfirmation(true);
        QVERIFY(done.wait());
        QCOMPARE(s->relationshipStatus(), 0);
    }

    // A nickname with a right-to-left override reads as written in the delete confirmation.
    void peerNamesReadAsWritten()
    {
        // An empty remark makes the confirmation fall back to the nickname, which carries the
        // override character.
        remarkAnswer = ScreenFake::ok("");
        profileAnswer = ScreenFake::ok(profile("peer-x", "\u202Eorez"));
        auto s = shown("peer-x");
        const QString text = s->deleteConfirmationText();
        // The name is wrapped in the Unicode first-strong-isolate and pop-isolate marks, and the
        // override character itself is removed.
        QVERIFY2(text.contains(QStringLiteral("\u2068orez\u2069")), qPrintable(text));
        QVERIFY(!text.contains(QChar(0x202E)));
    }

    void friendRequestSendsTheTrimmedText()
    {
        fake.async.insert(
            nameOf(M::Contacts::addFriend), [](const QString &) { return ScreenFake::ok(); });
        statusAnswer = ScreenFake::ok(0);
        auto s = shown("peer-x");
        QSignalSpy asked(s.get(), &UserDetailPageState::friendRequestDialogRequested);
        // Opens the dialog with the localized default greeting as its text.
        s->sendRequest();
        QCOMPARE(asked.first().first().toString(), L10n::instance().tr().helloIdLikeToAddYou());
        s->answerFriendRequest(false, QStringLiteral("ignored"));
        QCOMPARE(fake.count(nameOf(M::Contacts::addFriend)), 0);
        QSignalSpy done(s.get(), &UserDetailPageState::actionFinished);
        // Whitespace-only text is trimmed to empty, and the request is addressed by chat_id equal
        // to the user id.
        s->answerFriendRequest(true, QStringLiteral("  "));
        QVERIFY(done.wait());
        QCOMPARE(fake.calls.filter(nameOf(M::Contacts::addFriend)),
            QStringList {
                recordedCall("async", M::Contacts::addFriend, QStringLiteral(R"({"chat_id":"peer-x","message":""})"))});
    }

    void remarkIsSavedOnlyWhenTheCoreKeepsIt_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("remarkAfter");
        QTest::newRow("kept") << 0 << QStringLiteral("Best friend");
        QTest::newRow("refused") << 3 << QStringLiteral("Old friend");
    }
    void remarkIsSavedOnlyWhenTheCoreKeepsIt()
    {
        QFETCH(int, code);
        QFETCH(QString, remarkAfter);
        // Code 0 keeps the remark; any other code is a refusal.
        fake.sync.insert(nameOf(M::Contacts::setRemark), [code](const QString &) {
            return code == 0 ? ScreenFake::ok() : ScreenFake::fail(code, "refused");
        });
        auto s = shown("peer-x");
        // The surrounding spaces are trimmed before sending, and the remark changes locally only
        // when the core accepts it.
        s->saveRemark(QStringLiteral("  Best friend  "));
        QCOMPARE(s->remark(), remarkAfter);
        QVERIFY(fake.calls.contains(
            recordedCall("sync", M::Contacts::setRemark, QStringLiteral(R"({"user_id":"peer-x","remark":"Best friend"})"))));
    }

    // The remark dialog's filled Save button ends where the field above it ends: the edge
    // that shows lines up, not the button's words.
    void filledDialogButtonLinesUpWithTheField()
    {
        profileAnswer = ScreenFake::ok(profile("peer-x", "Peer"));
        statusAnswer = ScreenFake::ok(1);
        QQuickWindow *window = loadWindow(peerDetailWindow);
        QVERIFY(window);
        QQuickItem *top = window->contentItem();
        // Climbs to the root item because popups live in the window's overlay, outside
        // contentItem.
        while (top->parentItem())
            top = top->parentItem();
        QTRY_VERIFY(visibleItem(top, "remarkRow"));
        clickCentre(window, visibleItem(top, "remarkRow"));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = visibleItem(top, "remarkField")));
        QQuickItem *save = visibleItem(top, "remarkSave");
        QVERIFY(save);
        QQuickItem *fill = visibleItem(save, "raisedButtonBackground");
        QVERIFY(fill);
        QQuickItem *fieldFill = visibleItem(field, "textFieldBackground");
        QVERIFY(fieldFill);
        // Scene rectangles, so edges of items in different parents can be compared.
        const auto edges = [](QQuickItem *i) { return i->mapRectToScene(i->boundingRect()); };
        QTRY_VERIFY2(qAbs(edges(fill).right() - edges(fieldFill).right()) < 1,
            qPrintable(QStringLiteral("Save ends at %1, the field at %2")
                    .arg(edges(fill).right())
                    .arg(edges(fieldFill).right())));
        // The fill must also start right of the field's left edge, so the button is narrower and
        // only the right edges line up.
        QVERIFY(edges(fill).width() > 0 && edges(fill).left() > edges(fieldFill).left());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("remark-dialog"));
        delete window;
    }

    // The remark dialog as a user meets it: opened from its row, in the theme, its filled Save
    // button inside the dialog's edges, Enter saving what was typed.
    void remarkDialogSavesWhatWasTyped()
    {
        profileAnswer = ScreenFake::ok(profile("peer-x", "Peer"));
        statusAnswer = ScreenFake::ok(1);
        // setRemark must succeed so the dialog closes after saving.
        fake.sync.insert(nameOf(M::Contacts::setRemark), [](const QString &) {
            return ScreenFake::ok();
        });
        QQuickWindow *window = loadWindow(peerDetailWindow);
        QVERIFY(window);
        QQuickItem *top = window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        QTRY_VERIFY(visibleItem(top, "remarkRow"));
        clickCentre(window, visibleItem(top, "remarkRow"));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = visibleItem(top, "remarkField")));
        QTRY_VERIFY(field->hasActiveFocus());
        // The field opens holding the current remark.
        QCOMPARE(field->property("text").toString(), QStringLiteral("Old friend"));

        QQuickItem *background = visibleItem(top, "dialogBackground");
        QVERIFY2(background, "the dialog is drawn by the theme");
        QQuickItem *save = visibleItem(top, "remarkSave");
        QVERIFY(visibleItem(save, "raisedButtonBackground"));
        QTRY_COMPARE(window->property("activeFocusItem").value<QObject *>(), field);
        const QRectF dialog = background->mapRectToScene(background->boundingRect());
        const QRectF button = save->mapRectToScene(save->boundingRect());
        QTRY_VERIFY2(dialog.contains(button), "the Save button lies inside the dialog");
        // At least 8 px between the button and the dialog's right and bottom edges.
        QVERIFY2(dialog.right() - button.right() >= 8 && dialog.bottom() - button.bottom() >= 8,
            qPrintable(QStringLiteral("Save is %1 px from the side, %2 px from the bottom")
                    .arg(dialog.right() - button.right())
                    .arg(dialog.bottom() - button.bottom())));

        // Ctrl+A selects the prefilled remark so the typed letters replace it; Return then saves
        // and closes the dialog.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char c : {'B', 'o', 'b'})
            QTest::keyClick(window, c);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!visibleItem(top, "remarkField"));
        QVERIFY(fake.calls.contains(
            recordedCall("sync", M::Contacts::setRemark, QStringLiteral(R"({"user_id":"peer-x","remark":"Bob"})"))));
        delete window;
    }

    void viewShowsTheProfileAndTheBlockedBanner()
    {
        // Markup in a nickname must show as literal text, hence the PlainText check below.
        profileAnswer = ScreenFake::ok(profile("peer-1234567890abcdefXYZ", "<i>Peer</i>"));
        statusAnswer = ScreenFake::ok(2);
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 800
                UserDetailPage { anchors.fill: parent; userId: "peer-1234567890abcdefXYZ"; name: "P" }
            })");
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QTRY_VERIFY(visibleItem(root, "detailBody"));
        auto *nick = visibleItem(root, "nicknameLabel");
        QCOMPARE(nick->property("text").toString(), QStringLiteral("<i>Peer</i>"));
        QCOMPARE(nick->property("textFormat").toInt(), int(Qt::PlainText));
        // A long id is shortened to its first 8 and last 8 characters joined by "...": "peer-123"
        // and "bcdefXYZ" from the 24-character id.
        QCOMPARE(visibleItem(root, "idLabel")->property("text").toString(),
            QStringLiteral("ID: peer-123...bcdefXYZ"));
        // For a blocked peer the banner takes the main button's place, while QR, menu and remark
        // row stay.
        QVERIFY(visibleItem(root, "blockedBanner"));
        QVERIFY(!visibleItem(root, "mainActionButton"));
        QVERIFY(visibleItem(root, "qrButton"));
        QVERIFY(visibleItem(root, "menuButton"));
        QVERIFY(visibleItem(root, "remarkRow"));

        // Unblocking turns the banner into the friend request button.
        fake.async.insert(nameOf(M::Contacts::changeRelationshipStatus),
            [](const QString &) { return ScreenFake::ok(); });
        auto *state = window->findChild<UserDetailPageState *>("userDetailState");
        // Unblocking to status 0 makes the peer a stranger, so the action becomes the friend
        // request.
        state->changeRelationship(0);
        QTRY_VERIFY(visibleItem(root, "mainActionButton"));
        QVERIFY(!visibleItem(root, "blockedBanner"));
        QVERIFY(visibleItem(root, "mainActionButton")
                    ->property("text")
                    .toString()
                    .contains(L10n::instance().tr().requestToAddFriend()));
    }

    // The bar is the theme's: the centred title with Back below the first page, flat at rest;
    // in the light theme it rises while the profile is scrolled under it, in the dark one it
    // stays flat.
    void headerRisesOverTheScrolledProfile()
    {
        // The scope guard puts the theme back to system even if a check fails.
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        const auto restore = qScopeGuard([] { Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system); });
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 420
                StackView {
                    objectName: "rootStack"
                    anchors.fill: parent
                    initialItem: Page { objectName: "underneath" }
                    Component.onCompleted: push(Navigation.pageUrl(Pages.UserDetailPage),
                        { userId: "peer-1234567890abcdefXYZ", name: "P" })
                }
            })");
        QVERIFY(window);
        const auto close = qScopeGuard([window] { delete window; });
        QQuickItem *root = window->contentItem();
        QTRY_VERIFY(visibleItem(root, "detailBody"));
        QQuickItem *header = visibleItem(root, "pageHeader");
        QVERIFY(header);
        QQuickItem *title = visibleItem(header, "pageTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), L10n::instance().tr().userDetails());
        QCOMPARE(title->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
        QVERIFY(visibleItem(header, "backButton"));
        QVERIFY(visibleItem(header, "refreshButton"));
        QQuickItem *shadow = PageTest::findItem(header, QStringLiteral("appBarShadow"));
        QVERIFY(shadow);
        // At rest the header is flat with its shadow hidden.
        QCOMPARE(header->property("elevation").toReal(), 0.0);
        QVERIFY(!shadow->isVisible());

        // The wheel over the profile, as a user scrolls it.
        const QPoint middle(window->width() / 2, window->height() * 3 / 4);
        // Each wheel event gets a later timestamp, starting after this value.
        quint64 at = 1000;
        auto wheel = [&](int steps) {
            // One notch is 120 in angleDelta, so steps counts notches; negative values scroll the
            // content upwards.
            QWheelEvent event(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, steps * 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // A turn of its own, later than the one before.
            at += 1000;
            event.setTimestamp(at);
            QCoreApplication::sendEvent(window, &event);
        };
        // Three notches move the profile under the header, which rises to elevation 0.5 with its
        // shadow directly below it.
        wheel(-3);
        QTRY_VERIFY(shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.5);
        QCOMPARE(shadow->mapToScene(QPointF(0, 0)).y(), header->mapToScene(QPointF(0, header->height())).y());
        auto *flick = header->property("flickable").value<QQuickItem *>();
        QVERIFY(flick);
        // Waits until the flick stops so the screenshot shows a settled view.
        QTRY_VERIFY(!flick->property("moving").toBool());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("user-detail-scrolled"));
        // The dark theme keeps the header flat even while the profile is scrolled.
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
        QTRY_VERIFY(!shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.0);
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        QTRY_VERIFY(shadow->isVisible());
        // Six notches back take the view to the top, where the header is flat again.
        wheel(6);
        QTRY_VERIFY(!flick->property("moving").toBool());
        QTRY_VERIFY(!shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.0);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("user-detail-top"));

        // Back leaves for the page underneath.
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        clickCentre(window, visibleItem(header, "backButton"));
        QTRY_VERIFY(visibleItem(root, "underneath"));
    }

    // Each key's copy button puts its own key on the clipboard.
    void viewCopiesEachKey()
    {
        profileAnswer = ScreenFake::ok(profile("peer-1234567890abcdefXYZ", "Peer"));
        statusAnswer = ScreenFake::ok(1);
        // A tall window shows both key rows without scrolling.
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 1600
                UserDetailPage { anchors.fill: parent; userId: "peer-1234567890abcdefXYZ"; name: "P" }
            })");
        QVERIFY(window);
        QTRY_VERIFY(visibleItem(window->contentItem(), "detailBody"));
        QList<QQuickItem *> buttons;
        // The comma expression clears and re-collects on each retry, passing once exactly two
        // buttons are visible.
        QTRY_VERIFY((buttons.clear(), collect(window->contentItem(), QStringLiteral("copyKeyButton"),
                         buttons), buttons.size() == 2));
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(buttons.at(0), "clicked");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("peer-1234567890abcdefXYZ"));
        QMetaObject::invokeMethod(buttons.at(1), "clicked");
        // The second button copies the prekey in the hex form the page shows, not as stored.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("000102"));
    }

    // The main button as the user clicks it, on a stack as the application shows it.
    void viewMainButtonRunsTheActionOfTheRelationship_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("status");
        // What the click leads to: the friend request dialog, a page on the
        // stack (its objectName), or nothing at all.
        QTest::addColumn<QString>("outcome");
        const QString peer = QStringLiteral("peer-1234567890abcdefXYZ");
        QTest::newRow("stranger: friend request") << peer << 0 << QStringLiteral("dialog");
        QTest::newRow("friend: chat replaces the page") << peer << 1 << QStringLiteral("privateChatPage");
        QTest::newRow("blocked: no button, nothing runs") << peer << 2 << QString();
        QTest::newRow("self: profile editor on top")
            << QStringLiteral("me-000000000000000000") << 1 << QStringLiteral("editProfilePage");
    }
    void viewMainButtonRunsTheActionOfTheRelationship()
    {
        QFETCH(QString, userId);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        statusAnswer = ScreenFake::ok(status);
        fake.async.insert(
            nameOf(M::Contacts::addFriend), [](const QString &) { return ScreenFake::ok(); });
        const QByteArray qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 800
                StackView {
                    objectName: "testStack"
                    anchors.fill: parent
                    initialItem: UserDetailPage { userId: "%1"; name: "P" }
                }
            })").arg(userId).toUtf8();
        QQuickWindow *window = loadWindow(qml.constData());
        QVERIFY(window);
        const auto closeWindow = qScopeGuard([window] { delete window; });
        QQuickItem *root = window->contentItem();
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("testStack"));
        QVERIFY(stack);
        QTRY_VERIFY(visibleItem(root, "detailBody"));
        // Clears the load's calls so the checks below see only what the click causes.
        fake.calls.clear();

        QQuickItem *button = visibleItem(root, "mainActionButton");
        if (outcome.isEmpty()) {
            // For a blocked peer there is no main button; clicking the banner must open no dialog,
            // push no page and call nothing.
            QVERIFY(!button);
            QQuickItem *banner = visibleItem(root, "blockedBanner");
            QVERIFY(banner);
            clickCentre(window, banner);
            QTest::qWait(50); // the banner opens nothing afterwards either
            QVERIFY(!visibleItem(root, "friendRequestDialog"));
            QCOMPARE(stack->property("depth").toInt(), 1);
            QVERIFY(fake.calls.isEmpty());
            return;
        }
        QVERIFY(button);
        clickCentre(window, button);

        if (outcome == QLatin1String("dialog")) {
            QTRY_VERIFY(visibleItem(root, "friendRequestSend"));
            QCOMPARE(visibleItem(root, "friendRequestField")->property("text").toString(),
                L10n::instance().tr().helloIdLikeToAddYou());
            auto *send = visibleItem(root, "friendRequestSend");
            // Waits until the dialog is fully opened before clicking Send.
            QTRY_VERIFY(window->findChild<QObject *>(QStringLiteral("friendRequestDialog"))
                            ->property("opened")
                            .toBool());
            clickCentre(window, send);
            QTRY_COMPARE(fake.count(recordedCall("async", M::Contacts::addFriend)), 1);
            // Sending a request keeps the detail page as the only one on the stack.
            QCOMPARE(stack->property("depth").toInt(), 1);
            return;
        }

        QTRY_COMPARE(qvariant_cast<QQuickItem *>(stack->property("currentItem"))->objectName(),
            outcome);
        QTRY_VERIFY(!stack->property("busy").toBool());
        auto *opened = qvariant_cast<QQuickItem *>(stack->property("currentItem"));
        QVERIFY(fake.calls.filter(nameOf(M::Contacts::addFriend)).isEmpty());
        if (outcome == QLatin1String("privateChatPage")) {
            // The chat takes the detail screen's place, titled with the remark.
            QCOMPARE(stack->property("depth").toInt(), 1);
            QCOMPARE(opened->property("chatId").toString(), userId);
            QCOMPARE(opened->property("title").toString(), QStringLiteral("Old friend"));
        } else {
            // The profile editor goes on top, so the detail page stays below.
            QCOMPARE(stack->property("depth").toInt(), 2);
        }
    }

    // Send Message on the details of the peer whose conversation sits below goes back to that
    // conversation; from anyone else's conversation it opens the peer's in the details' place.
    void sendMessageReturnsToTheOpenConversation_data()
    {
        QTest::addColumn<QString>("chatBelow");
        QTest::addColumn<bool>("sameObject");
        QTest::newRow("the peer's conversation below") << QStringLiteral("peer-x") << true;
        QTest::newRow("another conversation below") << QStringLiteral("peer-y") << false;
    }
    void sendMessageReturnsToTheOpenConversation()
    {
        QFETCH(QString, chatBelow);
        QFETCH(bool, sameObject);
        profileAnswer = ScreenFake::ok(profile("peer-x", "Peer"));
        statusAnswer = ScreenFake::ok(1);
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 800
                StackView { objectName: "testStack"; anchors.fill: parent; initialItem: Item {} }
            })");
        QVERIFY(window);
        const auto closeWindow = qScopeGuard([window] { delete window; });
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("testStack"));
        QVERIFY(stack);
        // A chat page goes on top of the placeholder, making the depth 2 before the details are
        // pushed.
        PageSpec chat {QStringLiteral("PrivateChatPage"),
            {{QStringLiteral("chatId"), chatBelow}, {QStringLiteral("title"), QStringLiteral("T")},
                {QStringLiteral("targetSenderId"), QString()},
                {QStringLiteral("targetClientMessageId"), QString()}}};
        Navigation::pushOnStack(stack, chat, Navigation::Placement::followsLayout);
        QTRY_COMPARE(Navigation::depth(stack), 2);
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem *chatPage = Navigation::currentPage(stack);
        PageSpec details {QStringLiteral("UserDetailPage"),
            {{QStringLiteral("userId"), QStringLiteral("peer-x")},
                {QStringLiteral("name"), QStringLiteral("P")}}};
        Navigation::pushOnStack(stack, details, Navigation::Placement::followsLayout);
        QTRY_COMPARE(Navigation::depth(stack), 3);
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem *detailPage = Navigation::currentPage(stack);
        QTRY_VERIFY(visibleItem(detailPage, "mainActionButton"));
        clickCentre(window, visibleItem(detailPage, "mainActionButton"));

        QTRY_VERIFY(Navigation::currentPage(stack) != detailPage);
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem *shown = Navigation::currentPage(stack);
        QCOMPARE(shown->objectName(), QStringLiteral("privateChatPage"));
        QCOMPARE(shown->property("chatId").toString(), QStringLiteral("peer-x"));
        // When the chat below is the peer's own, the details are popped back to that same page at
        // depth 2; otherwise a new chat replaces the details at depth 3.
        QCOMPARE(shown == chatPage, sameObject);
        QCOMPARE(Navigation::depth(stack), sameObject ? 2 : 3);
    }

    // The request as a user sends it: the dialog's field takes the keys at once, Enter sends,
    // and the button then says the request went out instead of offering another.
    void friendRequestSentByEnterIsNotOfferedAgain()
    {
        profileAnswer = ScreenFake::ok(profile("peer-x", "Peer"));
        // Status 0 makes the main button offer a friend request.
        statusAnswer = ScreenFake::ok(0);
        fake.async.insert(
            nameOf(M::Contacts::addFriend), [](const QString &) { return ScreenFake::ok(); });
        QQuickWindow *window = loadWindow(peerDetailWindow);
        QVERIFY(window);
        const auto closeWindow = qScopeGuard([window] { delete window; });
        QQuickItem *root = window->contentItem();
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = visibleItem(root, "mainActionButton")));
        QCOMPARE(button->property("text").toString(), L10n::instance().tr().requestToAddFriend());
        clickCentre(window, button);
        // The dialog lives in the overlay, so items are searched from the root item.
        QQuickItem *top = window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = visibleItem(top, "friendRequestField")));
        QTRY_VERIFY(field->hasActiveFocus());
        QTRY_VERIFY(window->findChild<QObject *>(QStringLiteral("friendRequestDialog"))
                        ->property("opened")
                        .toBool());
        // Return sends the default greeting without touching the field.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(fake.count(recordedCall("async", M::Contacts::addFriend)), 1);
        // The button gives way to what happened; nothing offers a second request.
        QQuickItem *sent = nullptr;
        QTRY_VERIFY((sent = visibleItem(root, "requestSentBanner")));
        QVERIFY(!button->isVisible());
        QCOMPARE(visibleItem(root, "requestSentText")->property("text").toString(),
            L10n::instance().tr().friendRequestSent());
        auto *dialog = window->findChild<QObject *>(QStringLiteral("friendRequestDialog"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("userdetail-request-sent"));
        // The banner is inert: clicking it must not reopen the dialog.
        clickCentre(window, sent);
        QTest::qWait(50); // the band opens no dialog afterwards either
        QVERIFY(!dialog->property("visible").toBool());
    }

    void viewShowsTheErrorWithRetry()
    {
        // 100000 is the bridge's time-out code, shown as the localized fallback with a retry
        // button.
        profileAnswer = ScreenFake::fail(100000, "Service timeout");
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 800
                UserDetailPage { anchors.fill: parent; userId: "peer-x"; name: "" }
            })");
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QTRY_VERIFY(visibleItem(root, "detailError"));
        QCOMPARE(visibleItem(root, "retryButton")->property("text").toString(),
            L10n::instance().tr().retry());
        // With no profile, the QR and menu buttons are hidden, but refresh stays.
        QVERIFY(!visibleItem(root, "qrButton"));
        QVERIFY(!visibleItem(root, "menuButton"));
        QVERIFY(visibleItem(root, "refreshButton"));
        profileAnswer = ScreenFake::ok(profile("peer-x", "Back"));
        // Retry reloads with the new answer, and the body replaces the error.
        QMetaObject::invokeMethod(visibleItem(root, "retryButton"), "clicked");
        QTRY_VERIFY(visibleItem(root, "detailBody"));
    }
};

QUILLMERE_TEST(TestUserDetail)
#include "tst_userdetail.moc"
