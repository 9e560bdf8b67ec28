// The recovery phrase, backup and restore screens against the local core in a temporary
// directory: the phrase shown only after the PIN, revealed, copied and cleared from the
// clipboard again, deleted after it was typed; a backup made from the backup screen, then the
// account restored from the registration screen's recovery with the phrase and that file.

#include "common/Clock.h"
#include "PageTestSupport.h"
#include "LocalCoreClient.h"
#include "TestRegistry.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "services/AuthService.h"
#include "identity/backup/AdvancedMnemonicPageState.h"
#include "identity/backup/BackupSetupPageState.h"
#include "identity/backup/MnemonicPageState.h"
#include "identity/backup/SensitiveClipboard.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "services/DownloadFolder.h"
#include "models/User.h"
#include "shell/DesktopKeys.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include "BuildPaths.h"

using namespace PageTest;

namespace {

// A bare window whose root StackView starts with startItem. The tests push the real pages onto it
// through Navigation, so currentPageName reads startItem once the pushed screens are popped.
const char *backupSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 760; height: 900
    StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: Item { objectName: "startItem" } }
})";

} // namespace

// Shares one local core, one registered account, one identity and one window across all tests, so
// the tests depend on their order. phraseDeletionNeedsThePhrase deletes the stored phrase that
// backupThenRestoreBringsTheAccountBack expects to be gone, and the account restored there is what
// restoreOverAnotherAccountAsksFirst wipes.
class TestBackupPages : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Installed as the global secure storage in initTestCase; tests read the identity entry from
    // its items map directly.
    MemorySecureStorage storage;
    // Owns the core started in-process by startLocalCore.
    std::unique_ptr<NativeHandler> core;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // The 12-word phrase read from the core once at start; the reveal, deletion, backup and
    // restore checks all compare against it.
    QString phrase;
    // The registered user's id, compared after each restore to show that the same account came
    // back.
    QString me;

    // Every test directory lives under the one QTemporaryDir, so all of them go away with the test
    // object.
    QString dir(const QString &name) const { return root.filePath(name); }
    QQuickItem *stack() { return findItem(window, QStringLiteral("rootStack")); }
    QString currentPageName()
    {
        QQuickItem *page = Navigation::currentPage(stack());
        return page ? page->objectName() : QString();
    }
    // Opens the screen as the menus do, on the root stack.
    QQuickItem *open(const QString &name)
    {
        // Pushes on top of whatever page is current, then waits up to 5 s for the depth to grow
        // and the stack to stop being busy. It returns the current page, which can be a lock
        // screen pushed over the requested one, or nullptr if the depth never grew.
        const int before = Navigation::depth(stack());
        Navigation::pushPage(Navigation::currentPage(stack()), PageSpec {name, {}});
        // Up to 5 s for the page to settle; the callers check what they got.
        (void)QTest::qWaitFor([&] {
            return Navigation::depth(stack()) > before && !stack()->property("busy").toBool();
        }, 5000);
        return Navigation::depth(stack()) > before ? Navigation::currentPage(stack()) : nullptr;
    }
    void closeAll()
    {
        // Called by cleanup after each test, so every test starts from the stack's first item.
        // After the restore tests that item is the page that replaced the whole stack, not
        // startItem.
        Navigation::popToFirst(stack());
        QTRY_COMPARE(Navigation::depth(stack()), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        // The directories exist before the core starts, and the runtime directory is made
        // owner-only, the mode XDG_RUNTIME_DIR is expected to have.
        for (const char *d : {"support", "cache", "network", "runtime", "downloads"})
            QVERIFY(QDir().mkpath(dir(QString::fromLatin1(d))));
        ::chmod(dir("runtime").toUtf8().constData(), 0700);
        // The environment variables are set before the core is started and before any page is
        // loaded, so that both use the temporary directories.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("support").toUtf8());
        qputenv("QUILLMERE_APP_CACHE_DIR", dir("cache").toUtf8());
        qputenv("QUILLMERE_NETWORK_DIR", dir("network").toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir("runtime").toUtf8());
        prepareQml();
        // Installed before the identity is saved below, so saveIdentity writes into the in-memory
        // storage.
        SecureStorage::setInstance(&storage);
        DownloadFolder::setDirectoryOverride(dir("downloads"));

        // An empty string from startLocalCore means the core started; otherwise the string is the
        // failure message shown by QVERIFY2.
        const QString failed
            = startLocalCore(core, buildFile(QUILLMERE_CORE_LIBRARY), dir("support"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Registers a fresh account with an empty custom server URL, then saves its identity and
        // sets it as the current user, so the pages open as for a signed-in account.
        const RespData<QString> registered
            = handler().registerAndInit({{QStringLiteral("nickname"), QStringLiteral("Aiko")},
                {QStringLiteral("appSupportDir"), dir("support")},
                {QStringLiteral("appCacheDir"), dir("cache")},
                {QStringLiteral("customServerURL"), QString()}});
        QVERIFY2(registered.hasData(), qPrintable(registered.message));
        QCoro::waitFor(AuthService::saveIdentity(*registered.data));
        const RespData<User> current = handler().callFuncResp<User>(
            nameOf(M::Account::currentUser), QString(), User::fromJson);
        QVERIFY(current.hasData());
        Global::setCurrentUser(*current.data);
        me = Global::currentUserId;
        // The phrase sits in the core's JSON reply at data.mnemonic, and the check below holds it
        // to 12 words.
        phrase = QString::fromStdString(
            handler().callFunc(nameOf(M::Backup::mnemonic), QString())["data"]["mnemonic"]
                .get<std::string>());
        QCOMPARE(MnemonicPageState::wordsOf(phrase).size(), 12);

        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Built from the string above, with qrc:/ on the import path so the Quillmere module
        // resolves.
        engine->loadData(backupSceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        // Navigation pushes onto this stack from here on.
        Navigation::setRootStack(stack());
    }

    void cleanup()
    {
        closeAll();
        // Undoes any fixed time a test set for backup file names.
        Clock::resetForTests();
    }

    void sizeTexts_data()
    {
        // The rows mark the unit boundaries. Below 1024 bytes the text is whole bytes; from 1024
        // it is KB, then MB with one decimal, so 2852127 / 1048576 ≈ 2.72 reads 2.7 MB. 1073741823
        // bytes is still in MB and rounds to 1024.0 MB, and from exactly 1073741824 the text is GB
        // with two decimals.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("2.72 MiB") << qint64(2852127) << "2.7 MB";
        QTest::newRow("1 GiB - 1") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("1 GiB + 1") << qint64(1073741825) << "1.00 GB";
    }
    // The backup screen's size and the restore screen's chosen file read alike.
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(BackupSetupPageState::sizeText(bytes), text);
        // No size at all gives an empty string rather than "0 B".
        QCOMPARE(BackupSetupPageState::sizeText(std::nullopt), QString());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("sized.rva")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize makes a file of exactly the row's byte count without writing any content.
        QVERIFY(file.resize(bytes));
        file.close();
        AdvancedMnemonicPageState restore;
        QSignalSpy hinted(&restore, &AdvancedMnemonicPageState::hintLoaded);
        // fileSize is set before chooseFile returns, so it is compared at once; the hint load
        // started by the same call is what the spy waits for.
        restore.chooseFile(QUrl::fromLocalFile(file.fileName()));
        QCOMPARE(restore.fileSize(), text);
        // The core is done with the file before it goes.
        QTRY_COMPARE(hinted.count(), 1);
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << "en" << false;
        QTest::newRow("en-dark") << "en" << true;
        QTest::newRow("ja-light") << "ja" << false;
        QTest::newRow("ja-dark") << "ja" << true;
    }
    void pictures()
    {
        // Only produces screenshots, so it is skipped unless the environment names an output
        // folder.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
            QSKIP("QUILLMERE_SCREENSHOT_DIR is not set");
        QFETCH(QString, language);
        QFETCH(bool, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Locale and theme are global singletons; both are set back to English and light at the
        // end, so the tests that follow see the defaults.
        L10n::instance().setLocaleCode(language);
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);

        QQuickItem *page = open(QStringLiteral("MnemonicPage"));
        QVERIFY(page);
        screenshot(window, QStringLiteral("mnemonic-hidden-") + tag);
        click(findItem(page, QStringLiteral("phrasePanel")));
        screenshot(window, QStringLiteral("mnemonic-revealed-") + tag);
        click(findItem(page, QStringLiteral("deletePhraseButton")));
        screenshot(window, QStringLiteral("mnemonic-delete-dialog-") + tag);
        // The deletion dialog is closed through the state before the page is popped.
        page->findChild<MnemonicPageState *>()->deleteDialogCloseRequested();
        closeAll();

        QVERIFY(open(QStringLiteral("BackupSetupPage")));
        screenshot(window, QStringLiteral("backup-setup-") + tag);
        closeAll();

        page = open(QStringLiteral("AdvancedMnemonicPage"));
        QVERIFY(page);
        auto *restore = page->findChild<AdvancedMnemonicPageState *>();
        const QStringList words = MnemonicPageState::wordsOf(phrase);
        // Only the first seven of the twelve words are filled, so the screenshot shows a partly
        // filled grid.
        for (int i = 0; i < 7; ++i)
            restore->setWord(i, words[i]);
        screenshot(window, QStringLiteral("restore-grid-") + tag);
        closeAll();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    }

    // The attachments switch of the backup screen, opened from its tile, is the theme's: a
    // white thumb on the primary track when on and the theme's off track when off, in both
    // themes; a click turns it over and the choice with it.
    void attachmentsSwitchIsTheThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void attachmentsSwitchIsTheThemes()
    {
        QFETCH(bool, dark);
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        // Sets the light theme back at scope exit whatever the row was, including on an early
        // return.
        auto restore = qScopeGuard([] { Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light); });
        QQuickItem *security = open(QStringLiteral("AccountSecurityPage"));
        QVERIFY(security);
        click(findItem(security, QStringLiteral("backupTile")));
        QTRY_COMPARE(currentPageName(), QStringLiteral("backupSetupPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *page = Navigation::currentPage(stack());
        auto *state = page->findChild<BackupSetupPageState *>(QStringLiteral("backupState"));
        QVERIFY(state);
        QQuickItem *toggle = findItem(page, QStringLiteral("attachmentsSwitch"));
        QVERIFY(toggle);
        QQuickItem *track = findItem(toggle, QStringLiteral("switchTrack"));
        QQuickItem *thumb = findItem(toggle, QStringLiteral("switchThumb"));
        QVERIFY2(track && thumb, "a stock switch has neither");
        const Theme &theme = Theme::instance();
        // The switch shown and the state's choice must start out in agreement before the click.
        QCOMPARE(toggle->property("checked").toBool(), state->includeAttachments());
        const bool was = state->includeAttachments();
        // QTRY because the track may animate towards its colour; the thumb keeps the same colour
        // in both positions.
        QTRY_COMPARE(track->property("color").value<QColor>(), was ? theme.switchTrackOn() : theme.switchTrackOff());
        QCOMPARE(thumb->property("color").value<QColor>(), theme.switchThumb());
        click(toggle);
        QTRY_COMPARE(state->includeAttachments(), !was);
        QTRY_COMPARE(track->property("color").value<QColor>(), was ? theme.switchTrackOff() : theme.switchTrackOn());
        QCOMPARE(thumb->property("color").value<QColor>(), theme.switchThumb());
        if (!dark)
            screenshotThemesAndJapanese(window, QStringLiteral("backup-setup-switch"));
        // Puts the choice back so that later tests start from the original attachments setting.
        state->setIncludeAttachments(was);
    }

    // The size line of the backup screen, opened from its tile, takes a new language in place,
    // and the attachments switch then words the other line in that language too.
    void backupSizeLineFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }

    void backupSizeLineFollowsTheLanguage()
    {
        QFETCH(QString, code);
        QQuickItem *security = open(QStringLiteral("AccountSecurityPage"));
        QVERIFY(security);
        click(findItem(security, QStringLiteral("backupTile")));
        QTRY_COMPARE(currentPageName(), QStringLiteral("backupSetupPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *page = Navigation::currentPage(stack());
        auto *state = page->findChild<BackupSetupPageState *>(QStringLiteral("backupState"));
        QQuickItem *line = findItem(page, QStringLiteral("sizeSubtitle"));
        QVERIFY(state && line);
        // The size part, after the wording: the core's estimate, the same in every language.
        const QString english = line->property("text").toString();
        QVERIFY2(english.startsWith(QLatin1String("Messages + ")), qPrintable(english));
        // The size is everything after the last " · "; the +3 skips the space, the dot and the
        // space. For example "Messages + … · 1.2 MB" gives "1.2 MB", which must start with a
        // digit.
        const QString size = english.mid(english.lastIndexOf(QStringLiteral(" · ")) + 3);
        QVERIFY2(!size.isEmpty() && size.front().isDigit(), qPrintable(english));

        // Captures the original choice, so the guard puts both the language and the switch back
        // even when a check fails early.
        const auto back = qScopeGuard([state, was = state->includeAttachments()] {
            L10n::instance().setLocaleCode(QStringLiteral("en"));
            state->setIncludeAttachments(was);
        });
        QVERIFY(L10n::instance().setLocaleCode(code));
        // The expected text is built from the same localization table with the English size
        // inserted, chosen by whether attachments are included.
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        const auto expected = [&] {
            return state->includeAttachments() ? table.backupSizeWithMedia(size)
                                               : table.backupSizeWithoutMedia(size);
        };
        // Rules out a table that falls back to the English wording, which would let the comparison
        // pass with nothing having changed.
        QVERIFY(expected() != english);
        QTRY_COMPARE(line->property("text").toString(), expected());
        if (code == QLatin1String("zh_TW")) {
            screenshotThemes(window, QStringLiteral("backup-setup-zh_TW"));
        }
        // The other line carries the other estimate; only its wording is checked.
        const bool was = state->includeAttachments();
        click(findItem(page, QStringLiteral("attachmentsSwitch")));
        QTRY_COMPARE(state->includeAttachments(), !was);
        const QString other = line->property("text").toString();
        // The other estimate is read back from the line, so only the wording around it is compared
        // with the table.
        const QString otherSize = other.mid(other.lastIndexOf(QStringLiteral(" · ")) + 3);
        QCOMPARE(other, was ? table.backupSizeWithoutMedia(otherSize)
                            : table.backupSizeWithMedia(otherSize));
    }

    void phraseIsRevealedCopiedAndClearedAgain()
    {
        QQuickItem *page = open(QStringLiteral("MnemonicPage"));
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("mnemonicPage"));
        auto *state = page->findChild<MnemonicPageState *>(QStringLiteral("mnemonicState"));
        QVERIFY(state);
        QTRY_VERIFY(!state->loading());
        // Before the reveal, no words are exposed and the copy button is hidden.
        QVERIFY(!findItem(page, QStringLiteral("copyAllButton"))->isVisible());
        QCOMPARE(state->words(), QStringList());

        click(findItem(page, QStringLiteral("phrasePanel")));
        QTRY_VERIFY(state->revealed());
        QCOMPARE(state->words(), MnemonicPageState::wordsOf(phrase));
        QTRY_VERIFY(findItem(page, QStringLiteral("copyAllButton"))->isVisible());

        // A 200 ms clear delay so that expiry comes well inside the 3 s waits; the default is set
        // back at the end of the test.
        SensitiveClipboard::instance().setClearAfter(200);
        click(findItem(page, QStringLiteral("copyAllButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), phrase);
        QSignalSpy expired(&SensitiveClipboard::instance(), &SensitiveClipboard::expired);
        QVERIFY(expired.wait(3000));
        // expired carries true when the clipboard still held the phrase and was cleared.
        QCOMPARE(expired.first().first().toBool(), true);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());

        // Something copied since stays.
        click(findItem(page, QStringLiteral("copyAllButton")));
        // Other text copied before expiry is left alone: expired then reports false and the
        // clipboard keeps the new text.
        QGuiApplication::clipboard()->setText(QStringLiteral("a shopping list"));
        QVERIFY(expired.wait(3000));
        QCOMPARE(expired.last().first().toBool(), false);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a shopping list"));

        // A second tap hides it again.
        click(findItem(page, QStringLiteral("phrasePanel")));
        // A second tap on the panel hides the words again, and with them the copy button.
        QTRY_VERIFY(!state->revealed());
        QTRY_VERIFY(!findItem(page, QStringLiteral("copyAllButton"))->isVisible());
        SensitiveClipboard::instance().setClearAfter(SensitiveClipboard::defaultClearAfterMs);
    }

    void phraseWaitsForThePin()
    {
        // The PIN set through AuthService makes the mnemonic page wait behind the lock screen; it
        // is removed at the end so that later tests open the phrase directly.
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("246810"))));
        QVERIFY(open(QStringLiteral("MnemonicPage")));
        // The lock screen comes over it; closing it leaves without the phrase.
        QTRY_COMPARE(currentPageName(), QStringLiteral("lockScreenPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        // A QPointer, because closing the lock screen also pops the mnemonic page beneath it and
        // destroys this state.
        QPointer<MnemonicPageState> state
            = window->findChild<MnemonicPageState *>(QStringLiteral("mnemonicState"));
        QVERIFY(state);
        // Behind the lock screen the state stays loading and holds no words.
        QVERIFY(state->loading());
        QCOMPARE(state->words(), QStringList());
        click(findItem(Navigation::currentPage(stack()), QStringLiteral("lockCloseButton")));
        // Back at startItem: the mnemonic page under the lock was popped together with it.
        QTRY_COMPARE(currentPageName(), QStringLiteral("startItem"));

        // With the PIN, the phrase.
        QVERIFY(open(QStringLiteral("MnemonicPage")));
        QTRY_COMPARE(currentPageName(), QStringLiteral("lockScreenPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *lock = Navigation::currentPage(stack());
        auto *lockState = lock->findChild<QObject *>(QStringLiteral("lockState"));
        QVERIFY(lockState);
        // The digits of the PIN set above, fed one at a time through the lock state's invokable
        // method; the sixth one unlocks the page.
        for (int digit : {2, 4, 6, 8, 1, 0})
            QMetaObject::invokeMethod(lockState, "appendDigit", Q_ARG(int, digit));
        QTRY_COMPARE(currentPageName(), QStringLiteral("mnemonicPage"));
        state = Navigation::currentPage(stack())->findChild<MnemonicPageState *>(
            QStringLiteral("mnemonicState"));
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->deleted());
        QCoro::waitFor(AuthService::removePin());
    }

    void restoreChecksTheWordsFirst_data()
    {
        // A row either empties field 3, or uses -1 to empty nothing and put two words in field 0
        // instead.
        QTest::addColumn<int>("emptied");
        QTest::addColumn<bool>("twoInOne");
        QTest::newRow("a field left empty") << 3 << false;
        QTest::newRow("two words in one field") << -1 << true;
    }
    void restoreChecksTheWordsFirst()
    {
        QFETCH(int, emptied);
        QFETCH(bool, twoInOne);
        AdvancedMnemonicPageState state;
        const QStringList words = MnemonicPageState::wordsOf(phrase);
        for (int i = 0; i < 12; ++i)
            state.setWord(i, QStringLiteral(" ") + words[i] + QStringLiteral(" "));
        QCOMPARE(state.phrase(), phrase);
        if (emptied >= 0)
            state.setWord(emptied, QString());
        if (twoInOne)
            state.setWord(0, words[0] + QStringLiteral(" ") + words[1]);
        QSignalSpy warned(&state, &AdvancedMnemonicPageState::noBackupWarningRequested);
        // startRestore must turn either case away before anything else happens: nothing starts
        // restoring and no no-backup warning is asked for.
        state.startRestore();
        QVERIFY(!state.restoring());
        QCOMPARE(warned.count(), 0);
    }

    // The deletion dialog: "Verify & Delete" is a button filled in the error colour, Cancel a
    // text button; Escape closes the dialog as Cancel does, and deletes nothing.
    void phraseDeletionDialogLooksAndCloses_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void phraseDeletionDialogLooksAndCloses()
    {
        QFETCH(bool, dark);
        // The current mode is saved so that the guard can restore it.
        const auto was = KVStorePublic::ThemeMode(Theme::instance().themeMode());
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        const auto restore = qScopeGuard([was] { Theme::instance().setThemeMode(was); });
        QQuickItem *page = open(QStringLiteral("MnemonicPage"));
        QVERIFY(page);
        auto *state = page->findChild<MnemonicPageState *>(QStringLiteral("mnemonicState"));
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->deleted());
        click(findItem(page, QStringLiteral("deletePhraseButton")));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(window, QStringLiteral("deletePhraseField"))) && field->isVisible());
        QQuickItem *verify = findItem(window, QStringLiteral("verifyDeleteButton"));
        QVERIFY(verify);
        QVERIFY(verify->property("highlighted").toBool());
        QVERIFY(!verify->property("flat").toBool());
        // The fill colour is read from the button's background item, and the label colour from the
        // text actually drawn.
        const auto *fill = verify->property("background").value<QQuickItem *>();
        QVERIFY(fill);
        QTRY_COMPARE(fill->property("color").value<QColor>(), Theme::instance().error());
        QCOMPARE(drawnTextColour(verify), Theme::instance().onError());
        QCOMPARE(drawnTextColour(findItem(window, QStringLiteral("deleteCancelButton"))),
            Theme::instance().textButtonForeground());

        // Escape closes the dialog, and the core still returns a non-empty phrase, so nothing was
        // deleted.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!field->isVisible());
        QVERIFY(!state->deleted());
        QVERIFY(handler().callFunc(nameOf(M::Backup::mnemonic), QString())["data"]["mnemonic"] != "");
        closeAll();
    }

    void phraseDeletionNeedsThePhrase()
    {
        QQuickItem *page = open(QStringLiteral("MnemonicPage"));
        QVERIFY(page);
        auto *state = page->findChild<MnemonicPageState *>(QStringLiteral("mnemonicState"));
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->deleted());
        click(findItem(page, QStringLiteral("deletePhraseButton")));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(window, QStringLiteral("deletePhraseField"))) && field->isVisible());
        // The button reads its text as written, in both languages (no "&" taken for a
        // shortcut mark).
        QQuickItem *verify = findItem(window, QStringLiteral("verifyDeleteButton"));
        QVERIFY(verify);
        // Breadth-first search under the button for the first visible Text item other than the
        // button itself, returning its text, or an empty string when there is none.
        auto drawnText = [verify] {
            QList<QQuickItem *> queue {verify};
            while (!queue.isEmpty()) {
                QQuickItem *item = queue.takeFirst();
                if (item != verify && item->inherits("QQuickText") && item->isVisible())
                    return item->property("text").toString();
                queue += item->childItems();
            }
            return QString();
        };
        QTRY_COMPARE(drawnText(), QStringLiteral("Verify & Delete"));
        screenshotThemes(window, QStringLiteral("phrase-delete-dialog"));
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        QTRY_COMPARE(drawnText(), QStringLiteral("確認して削除"));
        screenshotThemes(window, QStringLiteral("phrase-delete-dialog-ja"));
        L10n::instance().setLocaleCode(QStringLiteral("en"));

        QSignalSpy finished(state, &MnemonicPageState::deleteFinished);
        // Only the first 11 of the 12 words: the core rejects them, the error text is shown, and
        // the dialog stays open.
        state->verifyAndDelete(MnemonicPageState::wordsOf(phrase).mid(0, 11).join(u' '));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(state->deleteError(), QStringLiteral("Mnemonic does not match your account"));
        QVERIFY(!state->deleted());
        QVERIFY(findItem(window, QStringLiteral("deletePhraseField"))->isVisible());

        // The full phrase wrapped in a newline and spaces is accepted, so the surrounding
        // whitespace is trimmed before the check.
        state->verifyAndDelete(QStringLiteral("\n ") + phrase + QStringLiteral("  "));
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(finished.last().first().toBool());
        QVERIFY(state->deleted());
        QTRY_VERIFY(!findItem(window, QStringLiteral("deletePhraseField"))->isVisible());
        // Once deleted, the phrase comes back from the core as an empty string.
        QCOMPARE(handler().callFunc(nameOf(M::Backup::mnemonic), QString())["data"]["mnemonic"],
            "");
        closeAll();

        // The backup screen now asks for the phrase; a cancelled prompt exports nothing.
        page = open(QStringLiteral("BackupSetupPage"));
        QVERIFY(page);
        auto *backup = page->findChild<BackupSetupPageState *>(QStringLiteral("backupState"));
        QVERIFY(!backup->phraseStored());
        QVERIFY(findItem(page, QStringLiteral("phraseDeletedNote"))->isVisible());
        QSignalSpy prompted(backup, &BackupSetupPageState::phrasePromptRequested);
        // With no stored phrase, startBackup first emits phrasePromptRequested; answering false
        // cancels it without starting an export.
        backup->startBackup(QStringLiteral("x"), QStringLiteral("x"), QString());
        QCOMPARE(prompted.count(), 1);
        backup->answerPhrasePrompt(false, QString());
        QVERIFY(!backup->backingUp());
        // A fixed clock makes this export's file name predictable. The backup it writes stays in
        // the downloads folder that the next test lists.
        Clock::setForTests(QDateTime(QDate(2025, 3, 8), QTime(10, 0, 0)));
        QSignalSpy finishedBackup(backup, &BackupSetupPageState::backupFinished);
        backup->startBackup(QStringLiteral("x"), QStringLiteral("x"), QString());
        // The padded phrase is accepted here too.
        backup->answerPhrasePrompt(true, QStringLiteral(" ") + phrase + QStringLiteral(" "));
        QVERIFY(finishedBackup.wait(60000));
        QCOMPARE(finishedBackup.first().first().toBool(), true);
    }

    // From the keyboard: the first word takes the keys at once; Enter in a word field asks
    // for the restore, and the warning's Enter presses Continue (Tab then Enter on Cancel
    // does not restore); a picked file puts the keys in the password field, where Enter
    // restores too.
    void restoreFromTheKeyboard()
    {
        DesktopKeys keys;
        keys.attach(window);
        QQuickItem *page = open(QStringLiteral("AdvancedMnemonicPage"));
        QVERIFY(page);
        auto *restore = page->findChild<AdvancedMnemonicPageState *>(QStringLiteral("restoreState"));
        QVERIFY(restore);
        QQuickItem *first = findItem(page, QStringLiteral("wordField0"));
        QVERIFY(first);
        QTRY_VERIFY(first->hasActiveFocus());
        // Keys reach the first field without any click on it, which shows that the field has focus
        // as soon as the page opens.
        for (const char c : QByteArray("zzzz"))
            QTest::keyClick(window, c);
        QCOMPARE(restore->words().value(0), QStringLiteral("zzzz"));
        // Every field holds "zzzz", so any restore started with these words is expected to end in
        // the core's refusal.
        for (int i = 1; i < 12; ++i)
            restore->setWord(i, QStringLiteral("zzzz"));
        QSignalSpy done(restore, &AdvancedMnemonicPageState::restoreFinished);
        auto *warning = window->findChild<QObject *>(QStringLiteral("noBackupDialog"));
        QVERIFY(warning);

        // Cancel through Tab and Enter: nothing starts.
        QTest::keyClick(window, Qt::Key_Return);
        // Return in a word field opens the no-backup warning instead of restoring directly.
        QTRY_VERIFY(warning->property("opened").toBool());
        auto *cancel = findItem(window, QStringLiteral("cancelWithoutBackup"));
        QVERIFY(cancel);
        // Focus is moved with a Tab reason, so the Return that follows presses Cancel.
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(DesktopKeys::focusedButton(window) == cancel);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!warning->property("visible").toBool());
        QVERIFY(!restore->restoring());
        QCOMPARE(done.size(), 0);

        // Enter again, then the warning's Enter: Continue, and the core refuses the words.
        first->forceActiveFocus();
        // Focus goes back to a word field so that the Return opens the warning again.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(warning->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        // The core gets up to 60 s to answer, and it refuses the made-up words.
        QVERIFY(done.wait(60000));
        QCOMPARE(done.last().first().toBool(), false);
        QTRY_VERIFY(!warning->property("visible").toBool());

        // A picked file: the password field has the keys; Enter without a password asks for
        // one and starts nothing.
        QTemporaryFile file(dir(QStringLiteral("keys-XXXXXX.rva")));
        // A file that is not a backup, so a restore with it has to fail as well.
        QVERIFY(file.open());
        file.write("not a backup");
        file.close();
        restore->chooseFile(QUrl::fromLocalFile(file.fileName()));
        QQuickItem *password = findItem(page, QStringLiteral("restorePasswordField"));
        QVERIFY(password);
        QTRY_VERIFY(password->hasActiveFocus());
        // With no password the Return starts nothing, and the finish count stays at the one from
        // the refused words.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!restore->restoring());
        QCOMPARE(done.size(), 1);
        for (const char c : QByteArray("pw"))
            QTest::keyClick(window, c);
        QCOMPARE(restore->password(), QStringLiteral("pw"));
        // With a password the Return starts the restore, and it fails because the file is not a
        // backup.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.size(), 2);
        QCOMPARE(done.last().first().toBool(), false);
        screenshotThemesAndJapanese(window, QStringLiteral("restore-file-picked"));
    }

    void backupThenRestoreBringsTheAccountBack()
    {
        // A message to oneself is refused, so the stored record to come back is a setting.
        QCOMPARE(handler().callFunc(nameOf(M::Kv::set),
                     QStringLiteral(R"({"key":"fontScale","value":1.25,"ttl_seconds":0})"))["code"],
            0);
        // fontScale was stored as 1.25 just above; reading it back after the restore shows that
        // the account's data came back, not only its identity.
        QQuickItem *page = open(QStringLiteral("BackupSetupPage"));
        QVERIFY(page);
        auto *state = page->findChild<BackupSetupPageState *>(QStringLiteral("backupState"));
        QVERIFY(state);
        // The phrase was deleted from the device before: the export asks for it.
        QVERIFY(!state->phraseStored());
        // The core's size estimate without attachments is loaded when the page opens.
        QVERIFY(state->noAttachBytes().has_value());
        QCOMPARE(state->destinationFolder(), dir("downloads"));
        // The date and time digits of the file name checked below come from this fixed clock.
        Clock::setForTests(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 1)));

        // The checks come first: nothing is written.
        state->startBackup(QStringLiteral("pw "), QStringLiteral("pw"), QString());
        // "pw " and "pw" differ only in the trailing space, and that mismatch is enough for the
        // checks to stop the backup before anything is written.
        QVERIFY(!state->backingUp());
        // Earlier tests can leave backups in downloads; this listing lets the check below expect
        // exactly one more file.
        const QStringList before = QDir(dir("downloads")).entryList(QDir::Files | QDir::Hidden);

        QSignalSpy finished(state, &BackupSetupPageState::backupFinished);
        // The password keeps its trailing space (the restore later needs "pw " and rejects "pw"),
        // while the hint is trimmed to "blue".
        state->startBackup(QStringLiteral("pw "), QStringLiteral("pw "), QStringLiteral("  blue  "));
        // Answered at once: with the phrase deleted, the backup waits on this prompt, and
        // backingUp is true only after the answer.
        state->answerPhrasePrompt(true, phrase);
        QVERIFY(state->backingUp());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        const QString file = dir("downloads") + QStringLiteral("/ravolo_backup_20250307_090501.rva");
        // The second argument of backupFinished is the path of the file that was written.
        QCOMPARE(finished.first().at(1).toString(), file);
        QVERIFY(QFile::exists(file));
        QStringList expected = QStringList(before) << QStringLiteral("ravolo_backup_20250307_090501.rva");
        expected.sort();
        QCOMPARE(QDir(dir("downloads")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

        // Same second again: the file there is never replaced.
        state->startBackup(QStringLiteral("pw "), QStringLiteral("pw "), QString());
        // The clock has not moved, so the name is the same, and the export fails instead of
        // overwriting the existing file.
        state->answerPhrasePrompt(true, phrase);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        closeAll();

        // The device is wiped; registration offers the recovery.
        QCOMPARE(handler().callFunc(nameOf(M::System::nukeLocalData), QString())["code"], 0);
        // The core's data and the stored identity are both gone now, so the app is in the state of
        // a device with no account.
        QCoro::waitFor(AuthService::deleteIdentity());
        // replaceAll leaves registration as the only page on the stack.
        Navigation::replaceAll(stack(), PageSpec {QStringLiteral("RegisterPage"), {}});
        QTRY_COMPARE(currentPageName(), QStringLiteral("registerPage"));
        QObject *registerState = Navigation::currentPage(stack())->findChild<QObject *>(
            QStringLiteral("registerState"));
        QVERIFY(registerState);
        // Recovery is opened through the register state's invokable method.
        QMetaObject::invokeMethod(registerState, "openAccountRecovery");
        QTRY_COMPARE(currentPageName(), QStringLiteral("advancedMnemonicPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *restorePage = Navigation::currentPage(stack());
        auto *restore
            = restorePage->findChild<AdvancedMnemonicPageState *>(QStringLiteral("restoreState"));
        QVERIFY(restore);

        // Pasted with odd spacing, filled into the grid, the clipboard emptied. The refused
        // second backup's toast, below the page headers, lies over the mode button: the user
        // waits for it to go.
        QTRY_VERIFY_WITH_TIMEOUT(!currentCapsule(), 10000);
        // The phrase is put on the clipboard so that the check below can show the fill step
        // empties it.
        QGuiApplication::clipboard()->setText(phrase);
        click(findItem(restorePage, QStringLiteral("toggleModeButton")));
        QTRY_VERIFY(!restore->gridMode());
        // The words are joined with space, newline and space and led by spaces; filling the grid
        // must still rebuild the exact phrase.
        restore->setPasteText(QStringLiteral("  ") + phrase.split(u' ').join(QStringLiteral(" \n ")));
        click(findItem(restorePage, QStringLiteral("fillGridButton")));
        QTRY_VERIFY(restore->gridMode());
        QCOMPARE(restore->phrase(), phrase);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());

        QSignalSpy hint(restore, &AdvancedMnemonicPageState::hintLoaded);
        // Choosing the file starts loading its hint; loadingHint is true straight away, and the
        // hint is the trimmed one given at backup.
        restore->chooseFile(QUrl::fromLocalFile(file));
        QVERIFY(restore->loadingHint());
        QVERIFY(hint.wait(10000));
        QCOMPARE(restore->hint(), QStringLiteral("blue"));
        QCOMPARE(restore->fileName(), QStringLiteral("ravolo_backup_20250307_090501.rva"));

        // The top capsule ("filled", then the refusal) lies over the app bar's button: the
        // start is clicked once it has gone, as a user's click would land.
        auto clickStart = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!currentCapsule(), 10000);
            click(findItem(restorePage, QStringLiteral("startRestoreButton")));
        };

        // A wrong password: the core's sentence, the form kept.
        QSignalSpy done(restore, &AdvancedMnemonicPageState::restoreFinished);
        // "pw" without the trailing space is the wrong password: the restore fails, the words are
        // kept, and no identity is saved.
        restore->setPassword(QStringLiteral("pw"));
        clickStart();
        QVERIFY(restore->restoring());
        QVERIFY(done.wait(60000));
        QCOMPARE(done.last().first().toBool(), false);
        QVERIFY(!restore->restoring());
        QCOMPARE(restore->phrase(), phrase);
        QCOMPARE(storage.items.value(QString::fromLatin1(AuthService::identityKey)), QString());

        // The password exactly as given at backup, trailing space included.
        restore->setPassword(QStringLiteral("pw "));
        clickStart();
        QVERIFY(restore->restoring());
        QVERIFY(done.wait(60000));
        QCOMPARE(done.last().first().toBool(), true);
        QTRY_COMPARE(currentPageName(), QStringLiteral("homePage"));
        // On success the home page replaces the whole stack, the user id matches the one
        // registered at start, and an identity is stored again.
        QCOMPARE(Navigation::depth(stack()), 1);
        QCOMPARE(Global::currentUserId, me);
        QVERIFY(!storage.items.value(QString::fromLatin1(AuthService::identityKey)).isEmpty());
        // The setting stored before the backup reads 1.25 again after the restore.
        QCOMPARE(handler().callFunc(nameOf(M::Kv::get), QStringLiteral(R"({"key":"fontScale"})"))["data"],
            1.25);
    }

    // A device that holds another account's folder: the restore asks first. Cancel restores
    // nothing and leaves that folder; Restore Anyway restores beside it, which stays.
    void restoreOverAnotherAccountAsksFirst()
    {
        // Registration replaces every screen first: the home screen of an account restored
        // before would otherwise still check its lock once the device is wiped.
        Navigation::replaceAll(stack(), PageSpec {QStringLiteral("RegisterPage"), {}});
        QTRY_COMPARE(currentPageName(), QStringLiteral("registerPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());

        // The device is wiped, then holds only another account's data.
        const int nuked = handler().callFunc(nameOf(M::System::nukeLocalData), QString())["code"];
        QVERIFY(nuked == 0 || nuked == 409);
        QCoro::waitFor(AuthService::deleteIdentity());
        // Another account's folder under prod/users holds a database file; otherKept later
        // compares its contents byte for byte.
        const QString users = dir("support") + QStringLiteral("/prod/users");
        const QString other = users + QStringLiteral("/another-account-0123456789");
        QVERIFY(QDir().mkpath(other));
        {
            QFile db(other + QStringLiteral("/account.db"));
            QVERIFY(db.open(QIODevice::WriteOnly));
            db.write("the other account");
        }
        auto otherKept = [&] {
            QFile db(other + QStringLiteral("/account.db"));
            return db.open(QIODevice::ReadOnly) && db.readAll() == "the other account";
        };
        // Where this account's folder appears once it is restored; its absence shows that nothing
        // was restored.
        const QString mine = users + QLatin1Char('/') + me;

        // Opened as a user does, from registration's recovery, once the toast over the app
        // bar has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!currentCapsule(), 10000);
        clickWhenSettled(findItem(Navigation::currentPage(stack()), QStringLiteral("accountRecoveryButton")));
        QTRY_COMPARE(currentPageName(), QStringLiteral("advancedMnemonicPage"));
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QQuickItem *restorePage = Navigation::currentPage(stack());
        auto *restore
            = restorePage->findChild<AdvancedMnemonicPageState *>(QStringLiteral("restoreState"));
        QVERIFY(restore);
        // All twelve words are set straight on the state rather than typed.
        const QStringList words = phrase.split(u' ');
        for (int i = 0; i < words.size(); ++i)
            restore->setWord(i, words[i]);
        auto *noBackup = window->findChild<QObject *>(QStringLiteral("noBackupDialog"));
        auto *asked = window->findChild<QObject *>(QStringLiteral("otherAccountDialog"));
        QVERIFY(noBackup);
        QVERIFY(asked);
        QSignalSpy done(restore, &AdvancedMnemonicPageState::restoreFinished);
        // Start, and Continue without a backup file: the core asks about the other account.
        auto startAndContinue = [&] {
            click(findItem(restorePage, QStringLiteral("startRestoreButton")));
            QTRY_VERIFY(noBackup->property("opened").toBool());
            click(findItem(window, QStringLiteral("continueWithoutBackup")));
            QTRY_VERIFY_WITH_TIMEOUT(asked->property("opened").toBool(), 30000);
            QVERIFY(!restore->restoring());
        };

        startAndContinue();
        // Asking the question alone creates no folder for this account.
        QVERIFY(!QFile::exists(mine));
        screenshotThemesAndJapanese(window, QStringLiteral("restore-other-account"));

        // Cancel: nothing restored, saved or removed; the words stay.
        click(findItem(window, QStringLiteral("cancelOverOtherAccount")));
        QTRY_VERIFY(!asked->property("visible").toBool());
        QVERIFY(!restore->restoring());
        QCOMPARE(done.size(), 0);
        QCOMPARE(currentPageName(), QStringLiteral("advancedMnemonicPage"));
        QVERIFY(!QFile::exists(mine));
        QVERIFY(otherKept());
        QCOMPARE(storage.items.value(QString::fromLatin1(AuthService::identityKey)), QString());
        QCOMPARE(restore->phrase(), phrase);

        // Asked again, and a tap outside counts as Cancel.
        startAndContinue();
        // A click at the window's corner, outside the dialog, closes it the same way Cancel does.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!asked->property("visible").toBool());
        QVERIFY(!restore->restoring());
        QVERIFY(!QFile::exists(mine));

        // Restore Anyway: the account comes back beside the other one, which stays.
        startAndContinue();
        // Restore Anyway: success, the home page as the only page, the same user, an identity
        // stored, and both account folders present.
        click(findItem(window, QStringLiteral("restoreOverOtherAccount")));
        QVERIFY(done.wait(60000));
        QCOMPARE(done.last().first().toBool(), true);
        QTRY_COMPARE(currentPageName(), QStringLiteral("homePage"));
        QCOMPARE(Navigation::depth(stack()), 1);
        QCOMPARE(Global::currentUserId, me);
        QVERIFY(!storage.items.value(QString::fromLatin1(AuthService::identityKey)).isEmpty());
        QVERIFY(QFile::exists(mine + QStringLiteral("/account.db")));
        QVERIFY(otherKept());
    }
};

QUILLMERE_TEST(TestBackupPages)
#include "tst_backup_pages.moc"
