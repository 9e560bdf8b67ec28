/*
 * Drives the profile editor page through a shared security fixture whose fake handler records
 * every outgoing call and answers asynchronous ones from a per-test table. Each test resets the
 * signed-in user and the test clock, opens the page, acts on its QML items or its state object,
 * and then checks the recorded requests, the toast text, the current page and the global user. The
 * covered paths are Save with its trimming and error handling, the nickname length budget, the
 * avatar upload followed by a profile write, and the prekey panel with its rotation cooldown and
 * rotation answers. The last test holds a rotation answer back until the page is gone.
 */
#include "common/Clock.h"
#include "SecurityFixture.h"
#include "TestJson.h"
#include "TestRegistry.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "services/AuthService.h"
#include "identity/security/EditProfilePageState.h"
#include "ui/Navigation.h"

#include <QScopeGuard>

#include <QDateTime>

using namespace PageTest;

namespace {

// The signed-in user every test starts from; later checks compare its avatar URL, prekey signature
// and update time against what Save sends.
User me()
{
    User u;
    u.userId = QStringLiteral("8uP2vQ7kLm3Xn9RtYb4Wc");
    u.nickname = QStringLiteral("Akira");
    u.avatarUrl = QStringLiteral("https://cdn.example/a.png");
    u.address = QStringLiteral("Sapporo");
    u.info = QStringLiteral("hello");
    u.identityPublicKey = QStringLiteral("idkey");
    u.prekeyPublicKey = QStringLiteral("prekey");
    u.prekeySignature = QStringLiteral("sig");
    u.createTime = 1700000000000;
    u.updateTime = 1700000000001;
    return u;
}

// A refused answer carrying the given message; the page shows this message in its failure toasts,
// for example "Save failed: nickname too long".
Json failure(const char *message)
{
    Json j = FakeKvHandler::envelope(5);
    j["message"] = message;
    return j;
}

// Milliseconds, to match the values given to Clock::setForTests in the cooldown rows.
constexpr qint64 hour = 3600 * 1000;
constexpr qint64 minute = 60 * 1000;

} // namespace

// The profile editor: what Save sends and when the signed-in user changes,
// the avatar's upload, and the prekey's rotation with its cooldown.
class TestEditProfile : public QObject
{
    Q_OBJECT
    SecurityFixture f;
    // Guarded pointer, so it reads as null once the page and its state object are destroyed, which
    // the last test waits for.
    QPointer<EditProfilePageState> state;
    // Read by the hook installed in init; a method missing from the table is answered with
    // envelope(0), which these tests treat as success.
    QHash<QString, Json> answers; // async method -> answer

    // Pushes the page through the fixture and finds its state object by object name; every test
    // calls this after filling answers, so the first requests already see the intended replies.
    void open()
    {
        state = f.open<EditProfilePageState>(QStringLiteral("EditProfilePage"),
            QStringLiteral("editProfilePage"), QStringLiteral("editProfileState"));
        QVERIFY(state);
    }
    // Only the last updateMyProfile call is parsed, so a test that saves once checks exactly that
    // request; with no call a null Json comes back and the field checks fail.
    Json sentProfile() const
    {
        const QStringList sent = f.fake.callsOf(M::Account::updateMyProfile);
        return sent.isEmpty() ? Json() : Json::parse(sent.last().toStdString());
    }

private slots:
    void initTestCase() { f.setUp(); }
    // Leaves the global clock and user unset so nothing from this class carries into later test
    // classes.
    void cleanupTestCase()
    {
        Clock::resetForTests();
        Global::setCurrentUser(std::nullopt);
        f.tearDown();
    }
    void init()
    {
        f.openWindow();
        // Cleared per run so an answer inserted by one data row cannot affect the next.
        answers.clear();
        f.fake.onAsyncAnswer = [this](const QString &method, const QString &) {
            return std::optional<Json>(answers.value(method, FakeKvHandler::envelope(0)));
        };
        Global::setCurrentUser(me());
        // Undoes any fixed time set by a previous cooldown row.
        Clock::resetForTests();
    }
    void cleanup() { f.closeWindow(); }

    // Both rows must be refused, so the nickname is checked after trimming whitespace.
    void blankNicknameIsRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
    }
    void blankNicknameIsRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, nickname);
        open();
        f.item(QStringLiteral("nicknameField"))->setProperty("text", nickname);
        click(f.item(QStringLiteral("saveButton")));
        QCOMPARE(f.toastText(), QStringLiteral("Nickname cannot be empty"));
        QCOMPARE(f.callCount(M::Account::updateMyProfile), 0);
        QCOMPARE(f.currentPageName(), QStringLiteral("editProfilePage"));
    }

    // Trimming applies to every text field: "  Aki  " goes out as "Aki", " new bio " as "new bio",
    // and an emptied location as "".
    void saveSendsTheWholeProfileAndReplacesTheUser()
    {
        open();
        QCOMPARE(f.item(QStringLiteral("nicknameField"))->property("text").toString(),
            QStringLiteral("Akira"));
        f.item(QStringLiteral("nicknameField"))->setProperty("text", QStringLiteral("  Aki  "));
        f.item(QStringLiteral("bioField"))->setProperty("text", QStringLiteral(" new bio "));
        f.item(QStringLiteral("locationField"))->setProperty("text", QString());
        int updates = 0;
        // Counts profile-update events during the save; the test expects exactly one.
        auto sub = listenGlobalEvents([&](const GlobalEvent &e) {
            if (e.type == GlobalEventType::uiProfileUpdate)
                ++updates;
        });
        click(f.item(QStringLiteral("saveButton")));
        // A successful save pops back to the base page, which is what this waits for.
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("basePage"));
        const Json sent = sentProfile();
        // Eleven keys: the full user record goes out, not only the edited fields.
        QCOMPARE(sent.size(), size_t(11));
        QCOMPARE(sent["nickname"], Json("Aki"));
        QCOMPARE(sent["info"], Json("new bio"));
        QCOMPARE(sent["address"], Json(""));
        // Unchanged fields go along unchanged.
        QCOMPARE(sent["avatar_url"], Json("https://cdn.example/a.png"));
        QCOMPARE(sent["prekey_signature"], Json("sig"));
        // The stored update time is sent back as it was, not replaced by the current time.
        QCOMPARE(sent["update_time"], Json(1700000000001));
        QCOMPARE(Global::currentUser->nickname, QStringLiteral("Aki"));
        QCOMPARE(f.toastText(), QStringLiteral("Profile updated"));
        QTRY_COMPARE(updates, 1);
    }

    // The server refuses the write with a message, and the page must show it and keep everything
    // as typed.
    void refusedSaveKeepsTheUserAndTheScreen()
    {
        answers.insert(nameOf(M::Account::updateMyProfile), failure("nickname too long"));
        open();
        f.item(QStringLiteral("nicknameField"))->setProperty("text", QStringLiteral("Other"));
        // The page stays open on failure, so the save's end is detected by this signal rather than
        // by navigation.
        QSignalSpy finished(state.data(), &EditProfilePageState::saveFinished);
        click(f.item(QStringLiteral("saveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 3000);
        QCOMPARE(f.toastText(), QStringLiteral("Save failed: nickname too long"));
        QCOMPARE(Global::currentUser->nickname, QStringLiteral("Akira"));
        QCOMPARE(f.currentPageName(), QStringLiteral("editProfilePage"));
        QCOMPARE(f.item(QStringLiteral("nicknameField"))->property("text").toString(),
            QStringLiteral("Other"));
        // The saving flag is lowered on failure as well, so Save can be pressed again.
        QVERIFY(!state->saving());
    }

    // The budget is 54 units, with an ASCII character counting one and a CJK character counting
    // three: 54 ASCII fit and the 55th is dropped; 18 CJK use 54 and a 19th would make 57, so it
    // is dropped.
    void nicknameBudgetCountsWideCharactersThrice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("54 ASCII") << QString(54, u'a') << QString(54, u'a');
        QTest::newRow("55 ASCII") << QString(55, u'a') << QString(54, u'a');
        QTest::newRow("18 CJK") << QString(18, u'山') << QString(18, u'山');
        QTest::newRow("19 CJK") << QString(19, u'山') << QString(18, u'山');
    }
    void nicknameBudgetCountsWideCharactersThrice()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        open();
        QQuickItem *field = f.item(QStringLiteral("nicknameField"));
        // Focus is needed so key events sent to the window reach this field.
        field->forceActiveFocus();
        field->setProperty("text", QString());
        // Typed one character at a time, as a keyboard or an input method does.
        for (QChar c : typed) {
            // Key code 0 with text, so only the inserted text matters, as with input-method
            // commits.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(f.window, &press);
            QCoreApplication::sendEvent(f.window, &release);
        }
        QCOMPARE(field->property("text").toString(), kept);
    }

    // Each row pairs the upload answer with the profile-write answer and gives the toast and
    // avatar URL expected afterwards.
    void avatarUpload_data()
    {
        QTest::addColumn<Json>("upload");
        QTest::addColumn<Json>("profile");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("avatar");
        Json withUrl = FakeKvHandler::envelope(0, Json {{"cdn_url", "https://cdn.example/new.jpg"}});
        QTest::newRow("uploaded and stored")
            << withUrl << FakeKvHandler::envelope(0) << QStringLiteral("Avatar updated successfully")
            << QStringLiteral("https://cdn.example/new.jpg");
        // The upload succeeded but storing the new URL failed, so the user's avatar must stay the
        // old one and the toast carries the profile write's message.
        QTest::newRow("profile refused: not reported as success")
            << withUrl << failure("server busy") << QStringLiteral("Avatar upload failed: server busy")
            << QStringLiteral("https://cdn.example/a.png");
        QTest::newRow("upload refused") << failure("too large") << FakeKvHandler::envelope(0)
                                        << QStringLiteral("Avatar upload failed: too large")
                                        << QStringLiteral("https://cdn.example/a.png");
        // A success without cdn_url shows no toast and changes nothing, though the upload itself
        // was still sent.
        QTest::newRow("no cdn_url: nothing happens")
            << FakeKvHandler::envelope(0, Json::object()) << FakeKvHandler::envelope(0) << QString()
            << QStringLiteral("https://cdn.example/a.png");
    }
    void avatarUpload()
    {
        QFETCH(Json, upload);
        QFETCH(Json, profile);
        QFETCH(QString, toast);
        QFETCH(QString, avatar);
        answers.insert(nameOf(M::Media::uploadAvatar), upload);
        answers.insert(nameOf(M::Account::updateMyProfile), profile);
        QTemporaryDir dir;
        // A large transparent PNG written to a temporary directory, so there is something to scale
        // down.
        QImage picture(1200, 800, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        const QString path = dir.filePath(QStringLiteral("me.png"));
        QVERIFY(picture.save(path));
        open();
        QSignalSpy finished(state.data(), &EditProfilePageState::avatarFinished);
        state->uploadAvatar(QUrl::fromLocalFile(path));
        // Both flags are checked right after the call, before any answer arrives.
        QVERIFY(state->uploadingAvatar());
        QVERIFY(!state->canSave()); // one profile write at a time
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 3000);
        QCOMPARE(f.toastText(), toast);
        QCOMPARE(Global::currentUser->avatarUrl, avatar);
        // The picture went up scaled down to the avatar size, as JPEG.
        const QStringList sent = f.fake.callsOf(M::Media::uploadAvatar);
        // Exactly one upload in every row, including the rows that fail later.
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().contains(QStringLiteral(".jpg")));
    }

    // A file that cannot be decoded is reported at once, with no waiting, and never reaches the
    // upload call.
    void unreadablePictureIsReported()
    {
        open();
        QTemporaryDir dir;
        QFile bad(dir.filePath(QStringLiteral("bad.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();
        state->uploadAvatar(QUrl::fromLocalFile(bad.fileName()));
        QVERIFY(f.toastText().startsWith(QStringLiteral("Avatar upload failed: ")));
        QCOMPARE(f.callCount(M::Media::uploadAvatar), 0);
    }

    // The cooldown is 24 hours from the key's create_time; the remaining time is shown in whole
    // hours and minutes with seconds dropped.
    void rotationCooldown_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("coolingDown");
        QTest::addColumn<QString>("subtitle");
        // Must equal the value computed in rotationCooldown, because the last row's subtitle is
        // built from it.
        const qint64 made = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
        // A negative age means the record has no create_time at all: no date shown and rotation
        // allowed.
        QTest::newRow("never told") << qint64(-1) << false << QStringLiteral("Last rotated: —");
        QTest::newRow("23h59m ago") << 23 * hour + 59 * minute << true
                                    << QStringLiteral("Next rotation available in 0h 1m");
        // 30 s left rounds down to "0h 0m" while the button stays disabled.
        QTest::newRow("within the last minute") << 24 * hour - 30000 << true
                                                << QStringLiteral("Next rotation available in 0h 0m");
        // 3h 12m 40s left shows as "3h 12m".
        QTest::newRow("3h12m40s left") << 24 * hour - (3 * hour + 12 * minute + 40000) << true
                                       << QStringLiteral("Next rotation available in 3h 12m");
        // At exactly 24 hours the cooldown is over and the subtitle switches to the time of the
        // last rotation.
        QTest::newRow("exactly 24 h") << 24 * hour << false
                                      << QStringLiteral("Last rotated: ")
                + EditProfilePageState::formatTimestamp(made);
    }
    void rotationCooldown()
    {
        QFETCH(qint64, age);
        QFETCH(bool, coolingDown);
        QFETCH(QString, subtitle);
        const qint64 made = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
        Json record = Json {{"public_key_hex", "ab12"}};
        if (age >= 0)
            record["create_time"] = made;
        answers.insert(nameOf(M::Account::prekeyInfo), FakeKvHandler::envelope(0, record));
        // For the negative-age row the clock is set to the creation time itself.
        Clock::setForTests(made + std::max<qint64>(age, 0));
        open();
        // The hex key from the answer is shown upper-cased, and waiting for it means the
        // asynchronous prekey answer has arrived.
        QTRY_COMPARE(f.item(QStringLiteral("prekeyValue"))->property("text").toString(),
            QStringLiteral("AB12"));
        QCOMPARE(f.item(QStringLiteral("rotationSubtitle"))->property("text").toString(), subtitle);
        QCOMPARE(f.item(QStringLiteral("rotateButton"))->isEnabled(), !coolingDown);
    }

    void formatTimestamp()
    {
        const qint64 ms = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
        // Local time, zero-padded, year-month-day then hour:minute.
        QCOMPARE(EditProfilePageState::formatTimestamp(ms), QStringLiteral("2025-03-07 09:05"));
    }

    // The secure storage starts with the identity "old"; keptIdentity is what it must hold after
    // the rotation answer.
    void rotationAnswers_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("storageReachable");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("keptIdentity");
        const Json rotated = Json {{"public_key_hex", "ff00"}, {"create_time", 1}};
        Json withIdentity = rotated;
        withIdentity["identity"] = "{\"new\":true}";
        QTest::newRow("rotated") << FakeKvHandler::envelope(0, rotated) << true
                                 << QStringLiteral("Prekey rotated successfully")
                                 << QStringLiteral("FF00") << QStringLiteral("old");
        QTest::newRow("rotated, new identity kept")
            << FakeKvHandler::envelope(0, withIdentity) << true
            << QStringLiteral("Prekey rotated successfully") << QStringLiteral("FF00")
            << QStringLiteral("{\"new\":true}");
        // When the returned identity cannot be stored, the rotation is reported as failed and the
        // shown key stays "...".
        QTest::newRow("new identity cannot be kept")
            << FakeKvHandler::envelope(0, withIdentity) << false
            << QStringLiteral("no secure storage is reachable") << QStringLiteral("...")
            << QStringLiteral("old");
        // The "too_soon:" prefix is stripped and the rest is shown as the remaining time.
        QTest::newRow("too soon: the rest is the time")
            << failure("too_soon:5 hours") << true
            << QStringLiteral("Next rotation available in 5 hours") << QStringLiteral("...")
            << QStringLiteral("old");
        QTest::newRow("other failure") << failure("rotation failed") << true
                                       << QStringLiteral("rotation failed")
                                       << QStringLiteral("...") << QStringLiteral("old");
    }
    void rotationAnswers()
    {
        QFETCH(Json, answer);
        QFETCH(bool, storageReachable);
        QFETCH(QString, toast);
        QFETCH(QString, key);
        QFETCH(QString, keptIdentity);
        f.storage.items.insert(QString::fromLatin1(AuthService::identityKey), QStringLiteral("old"));
        f.storage.reachable = storageReachable;
        // Restores reachability even when a check fails and returns early, so later tests see
        // working storage.
        const auto reachableAgain = qScopeGuard([this] { f.storage.reachable = true; });
        // A refused prekeyInfo request leaves the panel without key information.
        answers.insert(nameOf(M::Account::prekeyInfo), failure("unknown method"));
        answers.insert(nameOf(M::Account::rotatePrekey), answer);
        open();
        // Unreadable prekey information: "..." and rotation allowed.
        QTRY_COMPARE(f.item(QStringLiteral("prekeyValue"))->property("text").toString(),
            QStringLiteral("..."));
        QSignalSpy finished(state.data(), &EditProfilePageState::rotationFinished);
        click(f.item(QStringLiteral("rotateButton")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 3000);
        QCOMPARE(f.toastText(), toast);
        QCOMPARE(f.item(QStringLiteral("prekeyValue"))->property("text").toString(), key);
        QCOMPARE(f.storage.items.value(QString::fromLatin1(AuthService::identityKey)), keptIdentity);
    }

    void newIdentityIsKeptWhenTheScreenClosesDuringTheRotation()
    {
        Json withIdentity = Json {{"public_key_hex", "ff00"}, {"create_time", 1}};
        withIdentity["identity"] = "{\"new\":true}";
        QString held;
        // Holds the rotation request by returning a handle instead of answering; every other call
        // is answered normally.
        f.fake.onAsync = [&](const QString &method, const QString &params) {
            if (method == QLatin1String(M::Account::rotatePrekey.name))
                return held = QStringLiteral("held-rotation");
            return f.fake.answerAsync(method, params);
        };
        const auto release = qScopeGuard([this] { f.fake.onAsync = nullptr; });
        open();
        click(f.item(QStringLiteral("rotateButton")));
        QTRY_VERIFY(!held.isEmpty());
        // Closes the page while the rotation is still pending.
        QVERIFY(Navigation::popPage(f.item(QStringLiteral("editProfilePage"))));
        QTRY_VERIFY(!state);
        // The answer arrives after the page's state object is gone, and the new identity must
        // still reach secure storage.
        FakeKvHandler::answerLater(held, FakeKvHandler::envelope(0, withIdentity));
        QTRY_COMPARE(f.storage.items.value(QString::fromLatin1(AuthService::identityKey)),
            QStringLiteral("{\"new\":true}"));
    }
};

QUILLMERE_TEST(TestEditProfile)
#include "tst_editprofile.moc"
