// The identity screens read in every language and theme: the security tiles hold their texts
// whole in the taller CJK fonts, and the filled buttons' texts stand out from their fill in
// each state, measured from the colours the items draw with (WCAG contrast ratio).
#include "SecurityFixture.h"
#include "TestRegistry.h"
#include "common/Clock.h"
#include "gen_l10n/L10n.h"
#include "identity/RegisterPageState.h"
#include "identity/security/AccountSecurityPageState.h"
#include "identity/security/PinBiometricPageState.h"
#include "services/AuthService.h"

#include <QSignalSpy>

#include <QScopeGuard>

#include <cmath>

using namespace PageTest;

namespace {

double wcagChannel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Weights the linear channels by 0.2126, 0.7152 and 0.0722, which sum to 1, so white comes to 1
// and black to 0, with green counting most. Alpha is not read, so a colour must first be
// composited onto what lies beneath it.
double relativeLuminance(const QColor &c)
{
    return 0.2126 * wcagChannel(c.redF()) + 0.7152 * wcagChannel(c.greenF())
        + 0.0722 * wcagChannel(c.blueF());
}

// The least a button's words may read at: the theme's blue under white text is 3.6:1, and
// Material's faded fills, which these buttons replace, fell to about 2.5:1.
constexpr double kLeastContrast = 3.0;

// The lighter luminance goes on top, so swapping fill and text gives the same ratio. The 0.05 on
// each side keeps black from dividing by zero: white on black is (1 + 0.05) / (0 + 0.05) = 21, and
// two equal colours give 1.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour seen where `top`, drawn at that opacity, lies over `below`.
QColor composite(const QColor &top, double opacity, const QColor &below)
{
    // The coverage is the colour's own alpha times the drawn opacity, and each channel is a
    // straight blend by it. Worked: opaque white at opacity 0.5 over black gives 0.5 in each
    // channel. The result is opaque, so it can be composited on again.
    const double a = top.alphaF() * opacity;
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())),
        float(mix(top.greenF(), below.greenF())), float(mix(top.blueF(), below.blueF())));
}

// Opacity of the item as drawn: its own times that of each item above it.
double drawnOpacity(const QQuickItem *item)
{
    // Starts at 1 and multiplies up the parent chain to the root. Worked: an item at 0.5 inside a
    // parent at 0.8 draws at 0.4. Visibility is not considered here; callers filter hidden items
    // themselves.
    double o = 1;
    for (const QQuickItem *i = item; i; i = i->parentItem())
        o *= i->opacity();
    return o;
}

// The fill a button's text lies on: the page, then the button's background and whatever
// of its children cover it (a pressed or hovered tint, a ripple), each at its opacity.
QColor buttonFill(QQuickItem *button, const QColor &page)
{
    // A button with no background item is taken to show the colour behind it directly.
    auto *background = button->property("background").value<QQuickItem *>();
    if (!background)
        return page;
    // The background's own colour goes first, over what lies behind, at its drawn opacity.
    QColor seen
        = composite(background->property("color").value<QColor>(), drawnOpacity(background), page);
    for (QQuickItem *child : background->childItems()) {
        // Hidden children and those without a colour property add nothing to the fill.
        if (!child->isVisible() || !child->property("color").isValid())
            continue;
        // Only children covering the background to within a pixel each way count, so partial
        // overlays such as a small ripple circle are left out of the colour the whole text is
        // judged on.
        if (child->width() < background->width() - 1 || child->height() < background->height() - 1)
            continue;
        const QVariant active = child->property("active");
        // A child whose active property is false is skipped even when visible; a child without
        // that property counts.
        if (active.isValid() && !active.toBool())
            continue;
        seen = composite(child->property("color").value<QColor>(), drawnOpacity(child), seen);
    }
    return seen;
}

// What lies behind the item: the nearest opaque rectangle around it, else the page.
QColor behind(const QQuickItem *item)
{
    // Starts at the parent, so the button's own background never answers for what lies behind it;
    // items that are not rectangles are passed over.
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (!i->inherits("QQuickRectangle"))
            continue;
        const QColor c = i->property("color").value<QColor>();
        // Translucent rectangles are walked past, not blended, so the first fully opaque one
        // decides; with none, the theme's page background is used.
        if (c.alpha() == 255)
            return c;
    }
    return Theme::instance().pageBackground();
}

// The text as seen: the content item's colour at its drawn opacity, which includes any opacity the
// button itself takes, over the fill already worked out. With no content item the colour returned
// is invalid.
QColor buttonText(QQuickItem *button, const QColor &fill)
{
    auto *content = button->property("contentItem").value<QQuickItem *>();
    return content
        ? composite(content->property("color").value<QColor>(), drawnOpacity(content), fill)
        : QColor();
}

} // namespace

// Messages that tell of a layout polishing itself over and over.
QStringList polishMessages;
// Keeps only messages that mention polish, in any case; every other message is dropped, not
// printed, while this handler is installed. The global list is cleared by the test before the
// handler goes in.
void keepPolishMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("polish"), Qt::CaseInsensitive))
        polishMessages << message;
}

// Each row opens a screen through the shared fixture f in a chosen language and theme and checks
// geometry or colours measured from the live items.
class TestIdentityReadability : public QObject
{
    Q_OBJECT
    SecurityFixture f {800, true};

    // The language code must be one L10n accepts, or the check fails.
    void setLook(const QString &language, bool dark)
    {
        QVERIFY(L10n::instance().setLocaleCode(language));
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
    }
    // Clicks the entry and waits for the page it opens to settle in front.
    bool clickThrough(const QString &entry, const QString &pageName)
    {
        // Returns false instead of failing, so the caller's QVERIFY reports which step went wrong.
        QQuickItem *item = f.item(entry);
        if (!item)
            return false;
        clickWhenSettled(item);
        // First waits up to 3 s for the named page to become current, then up to 2 s for the root
        // stack to stop being busy, so the transition has ended before anything is measured.
        if (!QTest::qWaitFor([&] { return f.currentPageName() == pageName; }, 3000))
            return false;
        return QTest::qWaitFor([&] { return !f.rootStack->property("busy").toBool(); }, 2000);
    }

private slots:
    void initTestCase() { f.setUp(); }
    void cleanupTestCase() { f.tearDown(); }
    void init() { f.openWindow(); }
    // Puts English and the system theme back after every row, so no row's look leaks into the
    // next.
    void cleanup()
    {
        f.closeWindow();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
    }

    // Each tile of the PIN page, in the taller CJK fonts, holds its title and subtitle whole
    // and lies whole inside its card (which clips), on a narrow and a wide window, whether the
    // page opened in that language or took it in place.
    void pinTilesHoldTheirTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("duress");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QStringList>("tiles");
        // Expected tiles per account: without a PIN only the set tile; with one, change, remove,
        // set-duress and auto-lock; with a duress PIN the remove-duress tile takes the set-duress
        // tile's place.
        const QStringList none {QStringLiteral("setPinTile")};
        const QStringList pin {QStringLiteral("changePinTile"), QStringLiteral("removePinTile"),
            QStringLiteral("setDuressPinTile"), QStringLiteral("autoLockTile")};
        const QStringList duress {QStringLiteral("changePinTile"), QStringLiteral("removePinTile"),
            QStringLiteral("removeDuressPinTile"), QStringLiteral("autoLockTile")};
        // Five rows for each of the two languages, ten in all; the in-place rows open the page in
        // English and switch language only after it is drawn.
        for (const char *language : {"ja", "zh_TW"}) {
            const QString code = QString::fromLatin1(language);
            QTest::addRow("%s no PIN", language) << code << false << false << false << none;
            QTest::addRow("%s no PIN, in place", language)
                << code << false << false << true << none;
            QTest::addRow("%s PIN", language) << code << true << false << false << pin;
            QTest::addRow("%s PIN, in place", language) << code << true << false << true << pin;
            QTest::addRow("%s duress PIN", language) << code << true << true << false << duress;
        }
    }
    void pinTilesHoldTheirTexts()
    {
        QFETCH(QString, language);
        QFETCH(bool, pin);
        QFETCH(bool, duress);
        QFETCH(bool, inPlace);
        QFETCH(QStringList, tiles);
        polishMessages.clear();
        // The scope guard puts the previous handler back on every exit, a failed check included,
        // so polish messages are collected only during this row.
        const QtMessageHandler before = qInstallMessageHandler(keepPolishMessages);
        auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });

        // The hashes go into the fake account before the page opens, so it loads already knowing
        // which PINs exist; hasPin is then checked against the row.
        if (pin)
            f.fake.account.insert(
                QStringLiteral("pinHash"), Json(AuthService::hashPin(unlockPin).toStdString()));
        if (duress)
            f.fake.account.insert(
                QStringLiteral("duressPin"), Json(AuthService::hashPin(duressPin).toStdString()));
        // In-place rows start in English and switch after the first frames, so the texts change
        // under a page already laid out.
        setLook(inPlace ? QStringLiteral("en") : language, false);
        auto *state = f.open<PinBiometricPageState>(QStringLiteral("PinBiometricPage"),
            QStringLiteral("pinBiometricPage"), QStringLiteral("pinBiometricState"));
        QVERIFY(state);
        QTRY_VERIFY(state->loaded());
        QCOMPARE(state->hasPin(), pin);
        if (inPlace) {
            QVERIFY(waitForFrames(f.window));
            setLook(language, false);
        }
        // The biometric tile is expected only when biometrics are reported available and a PIN is
        // set; the row data cannot know the former.
        if (state->biometricAvailable() && pin)
            tiles << QStringLiteral("biometricTile");

        // 420 and 1100 pixels give one narrow and one wide layout; frames are awaited after each
        // resize so positions are final.
        for (int width : {420, 1100}) {
            f.window->setWidth(width);
            QVERIFY(waitForFrames(f.window));
            for (const QString &name : tiles) {
                QQuickItem *tile = f.item(name);
                QVERIFY2(tile, qPrintable(name));
                const QRectF box = tile->mapRectToScene(tile->boundingRect());
                // The card is taken as the tile's grandparent, and its scene rectangle must hold
                // the whole tile since the card clips.
                const QRectF card = tile->parentItem()->parentItem()->mapRectToScene(
                    tile->parentItem()->parentItem()->boundingRect());
                QVERIFY2(card.contains(box), qPrintable(name + QStringLiteral(" leaves its card")));
                int texts = 0;
                // Texts are the visible descendants whose object name starts with tile; exactly
                // two must be found, the title and the subtitle.
                for (QQuickItem *text : tile->findChildren<QQuickItem *>()) {
                    if (!text->isVisible() || !text->objectName().startsWith(QLatin1String("tile")))
                        continue;
                    ++texts;
                    const QRectF drawn = text->mapRectToScene(text->boundingRect());
                    const QString where = QStringLiteral(
                        "%1 %2 at %3: %4 %5,%6 %7x%8 (text %9 high) in %10,%11 %12x%13")
                                              .arg(name, text->objectName())
                                              .arg(width)
                                              .arg(text->property("text").toString())
                                              .arg(drawn.x())
                                              .arg(drawn.y())
                                              .arg(drawn.width())
                                              .arg(drawn.height())
                                              .arg(text->property("contentHeight").toReal())
                                              .arg(box.x())
                                              .arg(box.y())
                                              .arg(box.width())
                                              .arg(box.height());
                    // Each text must have words, lie inside its tile and have content no taller
                    // than its box, with half a pixel allowed for rounding.
                    QVERIFY2(!text->property("text").toString().isEmpty(), qPrintable(where));
                    QVERIFY2(box.contains(drawn), qPrintable(where));
                    QVERIFY2(text->property("contentHeight").toReal() <= drawn.height() + 0.5,
                        qPrintable(where));
                }
                QCOMPARE(texts, 2);
            }
        }
        // Any polish message collected across both widths fails the row and is printed.
        QVERIFY2(polishMessages.isEmpty(), qPrintable(polishMessages.join(QLatin1Char('\n'))));
    }

    // The filled start buttons of the backup and the restore screen, opened from their
    // entries, read at 3:1 or more in both themes, at rest, hovered, pressed and disabled.
    void startButtonsReadInEveryState_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("state");
        // Two screens, two themes and four states give sixteen rows.
        for (const char *screen : {"backup", "restore"})
            for (bool dark : {false, true})
                for (const char *state : {"normal", "hovered", "pressed", "disabled"})
                    QTest::addRow("%s %s %s", screen, dark ? "dark" : "light", state)
                        << QString::fromLatin1(screen) << dark << QString::fromLatin1(state);
    }
    void startButtonsReadInEveryState()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QFETCH(QString, state);
        setLook(QStringLiteral("en"), dark);
        // Each screen is reached from its entry rather than opened directly, so the button is
        // measured as a user meets it.
        QQuickItem *button = nullptr;
        if (screen == QLatin1String("backup")) {
            QVERIFY(f.open<AccountSecurityPageState>(QStringLiteral("AccountSecurityPage"),
                QStringLiteral("accountSecurityPage"), QStringLiteral("accountSecurityState")));
            QVERIFY(clickThrough(QStringLiteral("backupTile"), QStringLiteral("backupSetupPage")));
            button = f.item(QStringLiteral("startBackupButton"));
        } else {
            QVERIFY(f.open<RegisterPageState>(QStringLiteral("RegisterPage"),
                QStringLiteral("registerPage"), QStringLiteral("registerState")));
            QVERIFY(clickThrough(
                QStringLiteral("accountRecoveryButton"), QStringLiteral("advancedMnemonicPage")));
            button = f.item(QStringLiteral("startRestoreButton"));
        }
        QVERIFY(button);
        QVERIFY(!button->property("text").toString().isEmpty());
        QVERIFY(waitForFrames(f.window));
        // Both points are in scene coordinates; away lies two pixels inside the window's
        // bottom-left corner, off the button.
        const QPoint centre
            = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        const QPoint away(2, f.window->height() - 2);
        // For pressed rows the guard moves the pointer off the button before releasing, so the
        // held button is let go outside and no click follows, even when a check fails.
        auto release = qScopeGuard([&] {
            if (state == QLatin1String("pressed")) {
                QTest::mouseMove(f.window, away);
                QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, away);
            }
        });
        if (state == QLatin1String("hovered")) {
            button->setProperty("hoverEnabled", true); // as with a mouse; off on this platform
            QTest::mouseMove(f.window, centre);
            QTRY_VERIFY(button->property("hovered").toBool());
        } else if (state == QLatin1String("pressed")) {
            // The pointer moves over the button before pressing, then the row waits until the
            // button reports itself down.
            QTest::mouseMove(f.window, centre);
            QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, centre);
            QTRY_VERIFY(button->property("down").toBool());
        } else if (state == QLatin1String("disabled")) {
            // Disabled rows need no pointer; the item is disabled directly.
            button->setEnabled(false);
        }
        // Frames are awaited after the state change so the colours and opacities read next are the
        // ones being drawn.
        QVERIFY(waitForFrames(f.window));
        // The fill is worked out first over what lies behind the button, then the text over that
        // fill, and their ratio must reach kLeastContrast.
        const QColor fill = buttonFill(button, behind(button));
        const QColor text = buttonText(button, fill);
        const double ratio = contrastRatio(fill, text);
        QVERIFY2(ratio >= kLeastContrast,
            qPrintable(QStringLiteral("%1 on %2: %3:1")
                           .arg(text.name(), fill.name())
                           .arg(ratio, 0, 'f', 2)));
    }
    // Every button with a text on each identity screen reads at 3:1 or more on what lies
    // behind it, in both themes, in English and in Japanese.
    void screenButtonsRead_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        // Nine screens, two themes and two languages give thirty-six rows.
        const QList<std::pair<const char *, const char *>> screens {
            {"RegisterPage", "registerPage"},
            {"LockScreenPage", "lockScreenPage"},
            {"ProfilePage", "profilePage"},
            {"AccountSecurityPage", "accountSecurityPage"},
            {"PinBiometricPage", "pinBiometricPage"},
            {"EditProfilePage", "editProfilePage"},
            {"BackupSetupPage", "backupSetupPage"},
            {"AdvancedMnemonicPage", "advancedMnemonicPage"},
            {"QrDisplayPage", "qrDisplayPage"},
        };
        for (const auto &[component, name] : screens)
            for (bool dark : {false, true})
                for (const char *language : {"en", "ja"})
                    QTest::addRow("%s %s %s", name, dark ? "dark" : "light", language)
                        << QString::fromLatin1(component) << QString::fromLatin1(name) << dark
                        << QString::fromLatin1(language);
    }
    void screenButtonsRead()
    {
        QFETCH(QString, component);
        QFETCH(QString, pageName);
        QFETCH(bool, dark);
        QFETCH(QString, language);
        // A PIN hash is stored for every row, so screens that depend on it open as for an account
        // with a PIN.
        f.fake.account.insert(
            QStringLiteral("pinHash"), Json(AuthService::hashPin(unlockPin).toStdString()));
        setLook(language, dark);
        f.open<QObject>(component, pageName, QString());
        QCOMPARE(f.currentPageName(), pageName);
        QVERIFY(waitForFrames(f.window));
        // A screenshot named after page, theme and language, such as profilePage-dark-ja, is kept
        // for each row.
        screenshot(f.window,
            pageName + (dark ? QStringLiteral("-dark-") : QStringLiteral("-light-")) + language);
        QQuickItem *page = Navigation::currentPage(f.rootStack);
        int buttons = 0;
        // Every button descendant of the current page with non-empty text is a candidate.
        for (QQuickItem *item : page->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickAbstractButton")
                || item->property("text").toString().isEmpty())
                continue;
            bool shown = true;
            // A button counts as shown only if it and each ancestor up to the page are visible and
            // not fully transparent.
            for (QQuickItem *i = item; i && i != page; i = i->parentItem())
                shown = shown && i->isVisible() && i->opacity() > 0;
            // Buttons whose content item has no colour property cannot be measured and are
            // skipped, as are hidden ones.
            auto *content = item->property("contentItem").value<QQuickItem *>();
            if (!shown || !content || !content->property("color").isValid())
                continue;
            ++buttons;
            const QColor fill = buttonFill(item, behind(item));
            const QColor text = buttonText(item, fill);
            const double ratio = contrastRatio(fill, text);
            QVERIFY2(ratio >= kLeastContrast,
                qPrintable(QStringLiteral("%1 \"%2\": %3 on %4, %5:1")
                               .arg(item->objectName(), item->property("text").toString(),
                                   text.name(), fill.name())
                               .arg(ratio, 0, 'f', 2)));
        }
        // At least one button must have been measured, except on the four screens listed, which
        // may show none with text.
        QVERIFY(buttons > 0 || pageName == QLatin1String("lockScreenPage")
            || pageName == QLatin1String("accountSecurityPage")
            || pageName == QLatin1String("pinBiometricPage")
            || pageName == QLatin1String("profilePage"));
    }

    // The prekey's rotation row in Japanese while the rotation cools down: the button disabled
    // with its words still readable, the title whole beside it.
    void rotationRowReadsWhileCoolingDown_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rotationRowReadsWhileCoolingDown()
    {
        QFETCH(bool, dark);
        // A fixed creation instant for the prekey with the clock one minute later, so the rotation
        // is still cooling down; the guard resets the clock on every exit.
        const qint64 made = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
        Clock::setForTests(made + 60 * 1000);
        auto resetClock = qScopeGuard([] { Clock::resetForTests(); });
        // Prekey info answers with that creation time; every other call gets an empty success
        // envelope.
        f.fake.onAsyncAnswer = [made](const QString &method, const QString &) {
            if (isMethod(method, M::Account::prekeyInfo))
                return std::optional<Json>(FakeKvHandler::envelope(
                    0, Json {{"public_key_hex", "ab12"}, {"create_time", made}}));
            return std::optional<Json>(FakeKvHandler::envelope(0));
        };
        setLook(QStringLiteral("ja"), dark);
        QVERIFY(f.open<QObject>(QStringLiteral("EditProfilePage"),
            QStringLiteral("editProfilePage"), QStringLiteral("editProfileState")));
        QQuickItem *button = nullptr;
        // Waits until the rotate button exists and is disabled, the cooling-down state under test.
        QTRY_VERIFY((button = f.item(QStringLiteral("rotateButton"))) && !button->isEnabled());
        QVERIFY(waitForFrames(f.window));
        const QColor fill = buttonFill(button, behind(button));
        const QColor text = buttonText(button, fill);
        const double ratio = contrastRatio(fill, text);
        QVERIFY2(ratio >= kLeastContrast,
            qPrintable(QStringLiteral("%1 on %2: %3:1")
                           .arg(text.name(), fill.name())
                           .arg(ratio, 0, 'f', 2)));

        // The title's content must fit its own box within half a pixel, and its right edge may not
        // pass the button's left edge.
        QQuickItem *title = f.item(QStringLiteral("rotationTitle"));
        QVERIFY(title);
        const QRectF titleBox = title->mapRectToScene(title->boundingRect());
        const QRectF buttonBox = button->mapRectToScene(button->boundingRect());
        QVERIFY2(title->property("contentWidth").toReal() <= title->width() + 0.5
                && title->property("contentHeight").toReal() <= title->height() + 0.5,
            "the title runs past its box");
        QVERIFY2(titleBox.right() <= buttonBox.left(), "the title runs under the button");
    }
};

QUILLMERE_TEST(TestIdentityReadability)
#include "tst_readability.moc"
