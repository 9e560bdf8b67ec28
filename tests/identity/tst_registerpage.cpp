/*
 * Tests the registration screen end to end: a QML scene loads RegisterPage into a StackView, and
 * RegisteringHandler stands in for the core's registration call, recording what it was sent, how
 * often and on which thread. Each test reloads the scene in init after resetting the handler, the
 * in-memory secure storage and the current user, then drives RegisterPageState through setNickname
 * and submit or through keys and clicks. The checks read the error text, the loading flag, what
 * reached storage, the current user and whether the stack moved on to the home page. initTestCase
 * must set the directories and install the handler and storage before the engine is made.
 */
#include "PageTestSupport.h"
#include "models/Global.h"
#include "identity/RegisterPageState.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QMutex>
#include <QThread>
#include "TestRegistry.h"

using namespace PageTest;

// Registration answered by the test, recording the request and its thread.
class RegisteringHandler : public ScriptedHandler
{
public:
    // Guards the recorded fields between the worker and the test thread; a test can also lock it
    // to hold the worker at the very start of registerAndInit.
    QMutex mutex;
    // Arguments of the latest call, replaced under the mutex on each call.
    std::map<QString, QString> lastRequest;
    QThread *registeredOn = nullptr;
    // Counts every call, including those that then throw.
    int registrations = 0;
    // Returned as it stands; init resets it to a failure with code 1, so a test that sets nothing
    // gets a refusal.
    RespData<QString> answer;
    bool throwing = false;

    // Counts and records before choosing the outcome, so a throwing call still shows in
    // registrations, lastRequest and registeredOn.
    RespData<QString> registerAndInit(const std::map<QString, QString> &args) override
    {
        QMutexLocker lock(&mutex);
        ++registrations;
        lastRequest = args;
        registeredOn = QThread::currentThread();
        if (throwing)
            throw std::runtime_error("worker blew up");
        return answer;
    }
};

// A 700 by 800 window whose StackView, named rootStack, opens on RegisterPage; init loads a fresh
// copy for every test.
static const char *registerSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 700; height: 800
    StackView {
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Navigation.pageUrl("RegisterPage")
    }
})";

class TestRegisterPage : public QObject
{
    Q_OBJECT
    RegisteringHandler fake;
    // init empties its items and sets it reachable; tests read items to see what registration
    // saved, and one failure row makes it unreachable.
    MemorySecureStorage storage;
    // Parent of the support and cache directories handed to the app through the environment.
    QTemporaryDir dir;
    // Held by pointer so cleanupTestCase can destroy it before the handler and storage are
    // uninstalled.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    RegisterPageState *state = nullptr;

    // objectName of the stack's current page, or an empty string when the stack shows none.
    QString currentPageName()
    {
        QQuickItem *page = Navigation::currentPage(findItem(window, QStringLiteral("rootStack")));
        return page ? page->objectName() : QString();
    }
    // Sets the nickname first so that submit works on the name just set.
    void registerWith(const QString &nickname)
    {
        state->setNickname(nickname);
        state->submit();
    }

private slots:
    void initTestCase()
    {
        // The environment is set before prepareQml and before the engine exists; a registration
        // request must then carry appSupportDir and appCacheDir keys.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir.filePath(QStringLiteral("support")).toUtf8());
        qputenv("QUILLMERE_APP_CACHE_DIR", dir.filePath(QStringLiteral("cache")).toUtf8());
        prepareQml();
        setHandler(&fake);
        SecureStorage::setInstance(&storage);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        // Tears down in the reverse order of initTestCase.
        engine.reset();
        SecureStorage::setInstance(nullptr);
        setHandler(nullptr);
    }
    void init()
    {
        // Every field a test may change is reset here before the scene loads, so no test sees
        // another's answers, stored items or signed-in user.
        fake.registrations = 0;
        fake.throwing = false;
        fake.answer = RespData<QString>::failure(1, QStringLiteral("unset"));
        fake.answers.clear();
        storage.items.clear();
        storage.reachable = true;
        Global::setCurrentUser(std::nullopt);
        engine->loadData(registerSceneQml);
        // last() is the window loaded just now; the test waits until it is exposed and its
        // registerState object can be found.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(
            (state = window->findChild<RegisterPageState *>(QStringLiteral("registerState"))));
    }
    void cleanup()
    {
        // Deleting the window removes the page; the deferred deletions are then run at once so
        // nothing of this test's scene outlives it.
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The name field takes the keys as the page shows, first page or replacing another
    // (the splash replaces itself with this page): no click first.
    void nicknameFieldHasTheKeysAtOnce()
    {
        // A QPointer, so the old field can still be compared after its page is replaced.
        QPointer<QQuickItem> field = findItem(window, QStringLiteral("nicknameField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, 'a');
        QTest::keyClick(window, 'b');
        QCOMPARE(state->nickname(), QStringLiteral("ab"));

        QQuickItem *stack = findItem(window, QStringLiteral("rootStack"));
        // Replaces the page with a new RegisterPage, waits for the stack to settle and for a field
        // that is not the old one; that field must gain focus with no click.
        Navigation::replacePage(Navigation::currentPage(stack), PageSpec {QStringLiteral("RegisterPage"), {}});
        QTRY_VERIFY(Navigation::currentPage(stack) && !stack->property("busy").toBool());
        QPointer<QQuickItem> fresh;
        QTRY_VERIFY((fresh = Navigation::currentPage(stack)->findChild<QQuickItem *>(
                         QStringLiteral("nicknameField")))
            && fresh.data() != field.data());
        QTRY_VERIFY(fresh->hasActiveFocus());
    }

    void nicknameIsCheckedBeforeAnythingRuns_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("error");
        const QString length = QStringLiteral("Nickname must be 2-20 characters");
        // Empty and whitespace-only names share one message; a name that is out of range after
        // trimming gets the length message, and trimming leaves "  a  " a single character.
        QTest::newRow("empty") << ""
                               << "Enter nickname";
        QTest::newRow("only white space") << " \t  "
                                          << "Enter nickname";
        QTest::newRow("one letter between spaces") << "  a  " << length;
        QTest::newRow("21 units") << QString(21, QLatin1Char('x')) << length;
        // Each emoji is two UTF-16 units, so eleven of them count 22 and exceed the limit of 20,
        // while ten count exactly 20 and are accepted in a later test.
        QTest::newRow("ten emoji are 20 units, one more is 22")
            << QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀") << length;
    }
    void nicknameIsCheckedBeforeAnythingRuns()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, error);
        // The error must come from submit itself with loading left false; the short wait gives any
        // late work a chance to register or store, and none may.
        registerWith(nickname);
        QCOMPARE(state->errorText(), error);
        QVERIFY(!state->loading());
        QTest::qWait(20); // the refused name registers nothing afterwards
        QCOMPARE(fake.registrations, 0);
        QVERIFY(storage.items.isEmpty());
    }

    // The filled Get Started button's drawn edges are the nickname field's, left and right.
    void startButtonLinesUpWithTheField()
    {
        QQuickItem *field = findItem(window, QStringLiteral("nicknameField"));
        QQuickItem *button = findItem(window, QStringLiteral("getStartedButton"));
        QVERIFY(field && button);
        QQuickItem *fieldFill = field->findChild<QQuickItem *>(QStringLiteral("textFieldBackground"));
        QQuickItem *buttonFill = button->findChild<QQuickItem *>(QStringLiteral("raisedButtonBackground"));
        QVERIFY(fieldFill && buttonFill);
        const auto edges = [](QQuickItem *i) { return i->mapRectToScene(i->boundingRect()); };
        // Waits until layout gives the field's fill a width; the left and right edges of the two
        // fills must then agree within one pixel.
        QTRY_VERIFY(edges(fieldFill).width() > 0);
        QVERIFY2(qAbs(edges(fieldFill).left() - edges(buttonFill).left()) < 1
                && qAbs(edges(fieldFill).right() - edges(buttonFill).right()) < 1,
            qPrintable(QStringLiteral("field %1..%2, button %3..%4")
                    .arg(edges(fieldFill).left())
                    .arg(edges(fieldFill).right())
                    .arg(edges(buttonFill).left())
                    .arg(edges(buttonFill).right())));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("registration"));
    }

    // The logo is drawn, in the theme's primary colour, by every renderer: the software one
    // draws no shader effect, so a tint made by one leaves the logo out there.
    void logoIsDrawnInThePrimaryColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light theme") << false;
        QTest::newRow("dark theme") << true;
    }
    void logoIsDrawnInThePrimaryColour()
    {
        QFETCH(bool, dark);
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        const auto restore
            = qScopeGuard([] { Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system); });
        QQuickItem *logo = findItem(window, QStringLiteral("registerLogo"));
        QVERIFY(logo);
        QVERIFY(waitForFrames(window));
        // Measured in image pixels: the logo's scene rectangle is scaled by the device pixel ratio
        // and clipped to the grabbed image.
        const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shot.devicePixelRatio();
        const QRectF sceneArea = logo->mapRectToScene(logo->boundingRect());
        const QRect area = QRectF(sceneArea.topLeft() * ratio, sceneArea.size() * ratio).toAlignedRect()
                               .intersected(shot.rect());
        QVERIFY(!area.isEmpty());
        const QColor primary = Theme::instance().primary();
        int tinted = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts as tinted when each of its channels lies within 8 of the primary
                // colour's.
                if (qAbs(c.red() - primary.red()) <= 8 && qAbs(c.green() - primary.green()) <= 8
                    && qAbs(c.blue() - primary.blue()) <= 8)
                    ++tinted;
            }
        // The outline's stroke covers about a tenth of its square.
        const int pixels = area.width() * area.height();
        // At least a twentieth of the area must be tinted, half the stroke's expected share.
        // Worked: a 100 by 100 area needs 500 tinted pixels.
        QVERIFY2(tinted * 20 >= pixels,
            qPrintable(QStringLiteral("%1 of %2 pixels in %3").arg(tinted).arg(pixels).arg(primary.name())));
    }

    // The complaint about the name stays while the name is wrong and goes once it is right;
    // nothing registers on the way.
    void nameComplaintGoesOnceTheNameIsValid()
    {
        auto *field = findItem(window, QStringLiteral("nicknameField"));
        auto *box = findItem(window, QStringLiteral("registerErrorBox"));
        // Clicking Get Started with an empty name raises the complaint without registering
        // anything.
        click(findItem(window, QStringLiteral("getStartedButton")));
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(findItem(window, QStringLiteral("registerErrorText"))->property("text").toString(),
            QStringLiteral("Enter nickname"));
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, 'c');
        QCOMPARE(state->nickname(), QStringLiteral("c"));
        QVERIFY(box->isVisible()); // one letter is still too short
        // Five letters make the name valid and the box hides with no further submit, so the
        // complaint is rechecked as the text changes.
        for (const char c : {'a', 'r', 'o', 'l'})
            QTest::keyClick(window, c);
        QTRY_VERIFY(!box->isVisible());
        QCOMPARE(state->errorText(), QString());
        QCOMPARE(fake.registrations, 0);
        // A refusal of the core is no complaint about the name: editing leaves it.
        fake.answer = RespData<QString>::failure(7, QStringLiteral("nickname taken"));
        state->submit();
        QTRY_COMPARE(state->errorText(), QStringLiteral("nickname taken"));
        QTest::keyClick(window, Qt::Key_E);
        QCOMPARE(state->errorText(), QStringLiteral("nickname taken"));
    }

    void acceptedNicknamesRegisterOnAWorker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("two letters between spaces") << "  Al  "
                                                    << "Al";
        QTest::newRow("20 units") << QString(20, QLatin1Char('y')) << QString(20, QLatin1Char('y'));
        QTest::newRow("ten emoji")
            << QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀") << QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀");
    }
    void acceptedNicknamesRegisterOnAWorker()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        // A code-0 answer with identity data, plus a scripted current-user answer naming the user;
        // together these let registration reach the home page.
        fake.answer.code = 0;
        fake.answer.message.clear();
        fake.answer.data = QStringLiteral("{\"id\":\"new\"}");
        Json user = {{"user_id", "u-1"}, {"nickname", sent.toStdString()}};
        fake.answers.insert(
            nameOf(M::Account::currentUser), Json {{"code", 0}, {"message", ""}, {"data", user}});
        registerWith(typed);
        // Loading is already true when submit returns, because the registration runs elsewhere.
        QVERIFY(state->loading());
        QTRY_COMPARE(currentPageName(), QStringLiteral("homePage"));
        QCOMPARE(fake.registrations, 1);
        // The call must have come from a thread other than the test's own.
        QVERIFY(fake.registeredOn && fake.registeredOn != QThread::currentThread());
        // Exactly four keys are sent, with the trimmed name and an empty custom server URL.
        QCOMPARE(fake.lastRequest.size(), size_t(4));
        QCOMPARE(fake.lastRequest[QStringLiteral("nickname")], sent);
        QCOMPARE(fake.lastRequest[QStringLiteral("customServerURL")], QString());
        QVERIFY(fake.lastRequest.count(QStringLiteral("appSupportDir")));
        QVERIFY(fake.lastRequest.count(QStringLiteral("appCacheDir")));
        // The identity data is saved under the identity key, and the current user id comes from
        // the current-user answer.
        QCOMPARE(storage.items.value(QString::fromLatin1(AuthService::identityKey)),
            QStringLiteral("{\"id\":\"new\"}"));
        QCOMPARE(Global::currentUserId, QStringLiteral("u-1"));
        // The capsule's message is a fixed greeting followed by the trimmed nickname.
        QCOMPARE(currentCapsule()->property("message").toString(),
            QStringLiteral("注册成功！欢迎，") + sent);
    }

    void coreRefusalShowsTheCoresWordsAndStoresNothing()
    {
        // The core's message is shown word for word, nothing is saved and the page stays; the
        // button is enabled again, and a second click registers once more with the new answer.
        fake.answer = RespData<QString>::failure(7, QStringLiteral("nickname taken"));
        registerWith(QStringLiteral("Bob"));
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->errorText(), QStringLiteral("nickname taken"));
        QVERIFY(storage.items.isEmpty());
        QCOMPARE(currentPageName(), QStringLiteral("registerPage"));
        // The form can be used again.
        auto *button = findItem(window, QStringLiteral("getStartedButton"));
        QVERIFY(button->isEnabled());
        fake.answer = RespData<QString>::failure(7, QStringLiteral("still taken"));
        click(button);
        QTRY_COMPARE(state->errorText(), QStringLiteral("still taken"));
        QCOMPARE(fake.registrations, 2);
    }

    void failuresOnTheWayShowRegistrationFailed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        // Our own texts stay in the log: the user reads a sentence in their language, or the
        // core's words as they stand.
        const QString ours = QStringLiteral("Registration failed: Please try again later");
        QTest::newRow("worker throws") << 0 << ours;
        QTest::newRow("no identity in a code-0 answer") << 1 << ours;
        QTest::newRow("secure storage unreachable") << 2 << ours;
        QTest::newRow("no current user") << 3 << "no account";
        QTest::newRow("no current user, no words") << 4 << ours;
    }
    void failuresOnTheWayShowRegistrationFailed()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        // Each row starts from a full success and breaks one step: kind 0 throws in the worker, 1
        // drops the identity data, 2 makes storage unreachable, and 3 and 4 make the current-user
        // query fail with and without words.
        fake.answer.code = 0;
        fake.answer.message.clear();
        fake.answer.data = QStringLiteral("{\"id\":\"new\"}");
        fake.answers.insert(nameOf(M::Account::currentUser),
            Json {{"code", 0}, {"message", ""}, {"data", {{"user_id", "u-1"}}}});
        if (kind == 0)
            fake.throwing = true;
        if (kind == 1)
            fake.answer.data.reset();
        if (kind == 2)
            storage.reachable = false;
        if (kind == 3)
            fake.answers.insert(nameOf(M::Account::currentUser),
                Json {{"code", 9}, {"message", "no account"}, {"data", nullptr}});
        if (kind == 4)
            fake.answers.insert(nameOf(M::Account::currentUser),
                Json {{"code", 9}, {"message", ""}, {"data", nullptr}});
        registerWith(QStringLiteral("Carol"));
        QTRY_VERIFY(!state->loading());
        // Only the current-user failure with words shows them; each other row shows the same
        // fallback sentence.
        QCOMPARE(state->errorText(), error);
        QCOMPARE(currentPageName(), QStringLiteral("registerPage"));
        // Whatever failed, no user is signed in and the registration page is still current.
        QVERIFY(!Global::currentUser);
        // The identity is kept once saved: only the failures before that leave none.
        if (kind < 3)
            QVERIFY(storage.items.isEmpty());
        QCOMPARE(findItem(window, QStringLiteral("registerErrorText"))->property("text").toString(),
            error);
    }

    void aSecondSubmitWhileLoadingStartsNothing()
    {
        // With the mutex held here, the worker blocks inside registerAndInit before it counts, so
        // the first submit stays loading for as long as the test needs.
        fake.mutex.lock(); // holds the worker
        fake.answer = RespData<QString>::failure(7, QStringLiteral("no"));
        registerWith(QStringLiteral("Dave"));
        QVERIFY(state->loading());
        // The second submit arrives while loading; the field is disabled meanwhile, and once
        // unlocked only one registration has taken place.
        state->submit();
        QVERIFY(!findItem(window, QStringLiteral("nicknameField"))->isEnabled());
        fake.mutex.unlock();
        QTRY_VERIFY(!state->loading());
        QCOMPARE(fake.registrations, 1);
    }
};

QUILLMERE_TEST(TestRegisterPage)
#include "tst_registerpage.moc"
