// The group page through its view over a scripted core: the slow-mode ring in
// place of the send button and the timer tooltip, and multi-select from the
// actions menu to the selection bar's delete.

#include "ChatPageFake.h"
#include "common/Clock.h"
#include "SilentTakeCapture.h"
#include "common/GlobalEvent.h"
#include "medialib/WavHeader.h"
#include "services/FilePicker.h"
#include "media/voice/VoiceCapture.h"
#include "media/voice/VoiceRecorderWidgetState.h"
#include "theme/Theme.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QBuffer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

class GroupPageViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;
    Json deleteAnswer;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load() { return page.loadGroup(); }
    static GroupChatPageState *stateOf(QQuickWindow *window) { return ChatPageFake::groupState(window); }

private slots:
    void initTestCase()
    {
        page.prepare(this);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        page.history = Json::array(
            {ChatPageFake::groupText("ren-0001", "m3", "see you at the wall", now - 3000),
                ChatPageFake::groupText("me-0001", "m2", "bringing the rope", now - 6000),
                ChatPageFake::groupText("ren-0001", "m1", "who is in on Saturday?", now - 9000)});
        page.members = Json {{"ren-0001", {{"user_id", "ren-0001"}, {"nickname", "Ren"}}},
            {"me-0001", {{"user_id", "me-0001"}, {"nickname", "Aiko"}}}};
        fake().async.insert(nameOf(M::Chat::sendText), [](const QString &) { return ScreenFake::ok(); });
        fake().async.insert(nameOf(M::History::deleteLocal),
            [this](const QString &) { return deleteAnswer; });
        fake().async.insert(nameOf(M::Groups::membersPaged), [](const QString &params) {
            const Json p = Json::parse(params.toStdString());
            Json rows = Json::array();
            if (p.value("offset", 0) == 0) {
                rows.push_back(Json {{"user_id", "ren-0001-4f9c2a81d7e6b3c5"}, {"nickname", "Ren"},
                    {"group_nickname", ""}, {"avatar_url", ""}, {"role", "owner"}});
                rows.push_back(Json {{"user_id", "me-0001-a0f1b2c3d4e5f6a7"}, {"nickname", "Aiko"},
                    {"group_nickname", "Rope keeper"}, {"avatar_url", ""}, {"role", "admin"}});
            }
            return ScreenFake::ok(rows);
        });
    }
    void cleanupTestCase() { page.finish(); }
    // A component made outside the context it is bound to is refused, and a list asks again at
    // every layout (the member sheet's footer as the sheet is dragged); no view here may.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Component is not ready")));
    }

    // A failed enter shows the error strip with the core's reason; Retry enters again, and a
    // good answer takes the strip away.
    void enterErrorShowsAndRetries()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        int enters = 0;
        fake().async.insert(nameOf(M::Groups::enter), [&enters](const QString &) {
            return ++enters == 1 ? ScreenFake::fail(500, "relay unreachable") : ScreenFake::ok();
        });
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = findVisible(window->contentItem(), QStringLiteral("enterErrorBanner"))));
        QQuickItem *text = findVisible(strip, QStringLiteral("enterErrorText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(),
            QStringLiteral("[relay unreachable] Failed to fetch messages"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-enter-error"));
        click(window, findVisible(strip, QStringLiteral("enterRetry")));
        QTRY_COMPARE(enters, 2);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("enterErrorBanner")));
        fake().async.insert(nameOf(M::Groups::enter), [](const QString &) { return ScreenFake::ok(); });
        delete window;
    }

    // A member who just sent sees the ring in place of the send button, with
    // the seconds left; the timer icon's tooltip names the interval.
    void slowModeRingReplacesSend()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        page.info["group_info"]["slow_mode_interval"] = 30;
        fake().kv.insert(QStringLiteral("SlowModeLastSent:g-0001"),
            QDateTime::currentSecsSinceEpoch());
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *ring = nullptr;
        QTRY_VERIFY((ring = findVisible(window->contentItem(), QStringLiteral("slowModeRing"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("sendButton")));
        QQuickItem *left = findVisible(ring, QStringLiteral("slowModeRemaining"));
        QVERIFY(left);
        const int seconds = left->property("text").toInt();
        QVERIFY2(seconds >= 28 && seconds <= 30, qPrintable(left->property("text").toString()));
        QQuickItem *timer = findVisible(window->contentItem(), QStringLiteral("slowModeIcon"));
        QVERIFY(timer);
        click(window, timer);
        QObject *tipPopup = window->findChild<QObject *>(QStringLiteral("slowModeTooltip"));
        QVERIFY(tipPopup);
        QTRY_VERIFY(tipPopup->property("visible").toBool());
        QCOMPARE(tipPopup->property("text").toString(),
            QStringLiteral("Slow Mode 1 message every 30 seconds"));
        QVERIFY(stateOf(window)->sendHeld());
        // The ring says on hover what holds the send back, until the pointer leaves it.
        checkTipAtTheHover(window, ring, window, "slowModeRingToolTip",
            QStringLiteral("Slow Mode 1 message every 30 seconds"),
            QPoint(window->width() / 2, window->height() / 2));
        if (QTest::currentTestFailed())
            return;
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-slow-mode"));

        // Free again: the send button is back.
        fake().kv.insert(QStringLiteral("SlowModeLastSent:g-0001"), 0);
        stateOf(window)->startSlowModeCountdown();
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("sendButton")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("slowModeRing")));
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("slowModeIcon")));
        fake().kv.remove(QStringLiteral("SlowModeLastSent:g-0001"));
        delete window;
    }

    // The core's refusal of a send held back by slow mode, with words of its own.
    static Json heldBackByTheCore(int seconds)
    {
        Json j = ScreenFake::fail(429, "slow mode: try later");
        j["data"] = Json {{"seconds_left", seconds}};
        return j;
    }
    static QString shownToastText()
    {
        return currentCapsule() ? currentCapsule()->property("message").toString() : QString();
    }
    static void typeInto(QQuickWindow *window, const QString &text)
    {
        QQuickItem *input = findVisible(window->contentItem(), QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    // The core holds back a send that the screen let go (slow mode was turned on a moment
    // ago): the ring counts down from the seconds the core told, the wait is said as the
    // screen's own, and the text stays in the field.
    void coreRefusalStartsTheCountdown()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        const qint64 at = QDateTime::currentSecsSinceEpoch();
        Clock::setSourceForTests([at] { return at * 1000; });
        const auto restore = qScopeGuard([this] {
            Clock::resetForTests();
            fake().kv.remove(QStringLiteral("chatDraft:g-0001"));
            fake().async.insert(nameOf(M::Chat::sendText), [](const QString &) { return ScreenFake::ok(); });
        });
        fake().async.insert(nameOf(M::Chat::sendText), [](const QString &) { return heldBackByTheCore(42); });
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_VERIFY(state->pageInfoLoaded());
        QVERIFY(!state->sendHeld());
        typeInto(window, QStringLiteral("too soon"));
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("too soon"));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *ring = nullptr;
        QTRY_VERIFY((ring = findVisible(window->contentItem(), QStringLiteral("slowModeRing"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("sendButton")));
        QCOMPARE(findVisible(ring, QStringLiteral("slowModeRemaining"))->property("text").toString(),
            QStringLiteral("42"));
        QCOMPARE(shownToastText(), QStringLiteral("Please wait 42 seconds before sending"));
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
        QCOMPARE(state->composer()->text(), QStringLiteral("too soon"));
        // Held back now: the attachment button and the paste wait too.
        QVERIFY(state->sendHeld());
        // The wait over, the send button is back.
        Clock::setSourceForTests([at] { return (at + 42) * 1000; });
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("sendButton")));
        state->composer()->setTextFromCode(QString());
        delete window;
    }

    // One refusal, one wording and one level, whichever way the send went and whether the
    // screen or the core held it back.
    void slowModeWaitReadsTheSameOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Return while the screen counts down") << "return";
        QTest::newRow("the picture sheet while the screen counts down") << "sheet";
        QTest::newRow("the core refuses the text") << "core text";
        QTest::newRow("the core refuses a pasted picture") << "core paste";
    }
    void slowModeWaitReadsTheSameOnEveryPath()
    {
        QFETCH(QString, path);
        const bool byTheCore = path.startsWith(QLatin1String("core"));
        page.info = ChatPageFake::groupPageInfo("Climbers");
        const qint64 at = QDateTime::currentSecsSinceEpoch();
        Clock::setSourceForTests([at] { return at * 1000; });
        if (!byTheCore) {
            page.info["group_info"]["slow_mode_interval"] = 30;
            fake().kv.insert(QStringLiteral("SlowModeLastSent:g-0001"), at);
        }
        const auto restore = qScopeGuard([this] {
            Clock::resetForTests();
            fake().kv.remove(QStringLiteral("SlowModeLastSent:g-0001"));
            fake().kv.remove(QStringLiteral("chatDraft:g-0001"));
            fake().async.insert(nameOf(M::Chat::sendText), [](const QString &) { return ScreenFake::ok(); });
            fake().async.insert(nameOf(M::Chat::sendImageBytes), [](const QString &) { return ScreenFake::ok(); });
        });
        fake().async.insert(nameOf(M::Chat::sendText), [](const QString &) { return heldBackByTheCore(30); });
        fake().async.insert(nameOf(M::Chat::sendImageBytes), [](const QString &) { return heldBackByTheCore(30); });
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_VERIFY(state->pageInfoLoaded());
        QTRY_COMPARE(state->sendHeld(), !byTheCore);
        // Another toast first: the wait's words must come anew.
        showInfoToast(window->contentItem(), QStringLiteral("marker"));
        if (path == QLatin1String("return") || path == QLatin1String("core text")) {
            typeInto(window, QStringLiteral("hello"));
            QTest::keyClick(window, Qt::Key_Return);
        } else if (path == QLatin1String("sheet")) {
            QVERIFY(!state->mayStartPictureSend());
        } else {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QGuiApplication::clipboard()->setImage(image);
            QVERIFY(state->attachments()->pasteFromClipboard());
            state->attachments()->answerPaste(true);
        }
        QTRY_COMPARE(shownToastText(), QStringLiteral("Please wait 30 seconds before sending"));
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
        QTRY_VERIFY(state->sendHeld());
        state->composer()->setTextFromCode(QString());
        delete window;
    }

    // Data of a drag over the composer's field, dropped there (as the window
    // system would deliver it).
    static void dropOnField(QQuickWindow *window, QMimeData *data)
    {
        QQuickItem *field = findVisible(window->contentItem(), QStringLiteral("composerField"));
        QVERIFY(field);
        const QPointF at = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &drop);
    }

    // During the slow-mode wait Control+V says how long to wait also with only
    // text on the clipboard (which the field still pastes), and image data
    // dropped on the field is refused with the same words; once free, the
    // dropped data is sent at once as bytes, its extension by its type.
    void pastesAndDroppedImagesDuringSlowMode()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        page.info["group_info"]["slow_mode_interval"] = 30;
        fake().kv.insert(QStringLiteral("SlowModeLastSent:g-0001"), QDateTime::currentSecsSinceEpoch());
        fake().async.insert(nameOf(M::Chat::sendImageBytes),
            [](const QString &) { return ScreenFake::ok(); });
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_VERIFY(state->slowModeHeld());
        QQuickItem *input = findVisible(window->contentItem(), QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
        // Another toast first: the wait's words must come anew.
        showInfoToast(input, QStringLiteral("marker"));
        QTRY_VERIFY(currentCapsule() && currentCapsule()->property("message").toString() == "marker");
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        const QRegularExpression wait(QStringLiteral("^Please wait (29|30) seconds before sending$"));
        QTRY_VERIFY2(currentCapsule() && wait.match(currentCapsule()->property("message").toString()).hasMatch(),
            qPrintable(currentCapsule() ? currentCapsule()->property("message").toString() : QString()));
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("just words"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-slow-mode-paste"));

        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "PNG"));
        }
        const QString raw = recordedCall("complex", M::Chat::sendImageBytes);
        const int sentBefore = fake().count(raw);
        {
            auto data = std::make_unique<QMimeData>();
            data->setData(QStringLiteral("image/png"), png);
            // Another toast first: the wait's words must come anew.
            showInfoToast(input, QStringLiteral("marker"));
            QTRY_VERIFY(currentCapsule() && currentCapsule()->property("message").toString() == "marker");
            dropOnField(window, data.get());
            QTRY_VERIFY(currentCapsule() && wait.match(currentCapsule()->property("message").toString()).hasMatch());
            QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
            QCOMPARE(fake().count(raw), sentBefore);
        }

        // Free again: sent without a dialog.
        fake().kv.insert(QStringLiteral("SlowModeLastSent:g-0001"), 0);
        state->startSlowModeCountdown();
        QTRY_VERIFY(!state->slowModeHeld());
        struct Case { const char *mime; const char *ext; };
        for (const Case c : {Case {"image/png", ".png"}, Case {"image/jpeg", ".jpg"}, Case {"image/webp", ".webp"}}) {
            const int before = fake().count(raw);
            auto data = std::make_unique<QMimeData>();
            data->setData(QString::fromLatin1(c.mime), png);
            dropOnField(window, data.get());
            QTRY_COMPARE(fake().count(raw), before + 1);
            const QString call = fake().calls.filter(raw).last();
            QVERIFY2(call.contains(QStringLiteral("\"ext\":\"%1\"").arg(QLatin1String(c.ext)))
                    && call.contains(QStringLiteral("\"conv_type\":\"G\""))
                    && call.endsWith(QStringLiteral(" %1").arg(png.size())),
                qPrintable(call));
        }
        QVERIFY(!window->findChild<QObject *>(QStringLiteral("pasteImageDialog"))
            || !window->findChild<QObject *>(QStringLiteral("pasteImageDialog"))->property("visible").toBool());
        // Files dropped on the field are no image data of the field's.
        {
            const int before = fake().count(raw);
            auto data = std::make_unique<QMimeData>();
            data->setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/picture.png"))});
            data->setData(QStringLiteral("image/png"), png);
            dropOnField(window, data.get());
            QCoreApplication::processEvents();
            QCOMPARE(fake().count(raw), before);
        }
        fake().kv.remove(QStringLiteral("SlowModeLastSent:g-0001"));
        delete window;
    }

    // Which sends slow mode counts: a voice message none, so the microphone and the send
    // button stay; the photos of the picture sheet once, right after Send, so the ring counts
    // down from the interval.
    void sheetPhotosCountAndVoiceMessagesDoNot()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        page.info["group_info"]["slow_mode_interval"] = 30;
        fake().kv.remove(QStringLiteral("SlowModeLastSent:g-0001"));
        // An empty field, so that the button is the microphone (an earlier test left a draft).
        fake().kv.remove(QStringLiteral("chatDraft:g-0001"));
        fake().async.insert(nameOf(M::Chat::sendAsset), [](const QString &) { return ScreenFake::ok(); });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(photo));
        FilePicker::setPanel([photo](QPointer<QQuickItem>, FilePicker::Mode) -> QCoro::Task<QStringList> {
            QStringList picked {photo};
            co_return picked;
        });
        setVoiceCaptureFactory([](QObject *parent) { return std::make_unique<SilentTakeCapture>(parent); });
        auto restore = qScopeGuard([this] {
            FilePicker::setPanel(nullptr);
            setVoiceCaptureFactory(nullptr);
            fake().kv.remove(QStringLiteral("SlowModeLastSent:g-0001"));
        });
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_VERIFY(state->pageInfoLoaded());
        const QString assetSend = recordedCall("async", M::Chat::sendAsset, QString());

        // A voice message from the microphone.
        QQuickItem *mic = nullptr;
        QTRY_VERIFY((mic = findVisible(window->contentItem(), QStringLiteral("sendButton"))));
        QVERIFY(!state->composer()->hasText());
        click(window, mic);
        QObject *sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet"))));
        auto *recorder = sheet->property("recorderState").value<VoiceRecorderWidgetState *>();
        QVERIFY(recorder);
        recorder->setTickInterval(5);
        recorder->setFileCheckInterval(5);
        QSignalSpy idle(recorder, &VoiceRecorderWidgetState::idle);
        QQuickItem *record = nullptr;
        QTRY_VERIFY((record = anywhere(window, "recordButton")));
        click(window, record);
        QTRY_VERIFY(recorder->isRecording());
        QTRY_VERIFY(recorder->seconds() >= 1);
        click(window, record);
        QTRY_COMPARE(idle.count(), 1);
        QQuickItem *sendVoice = nullptr;
        QTRY_VERIFY((sendVoice = anywhere(window, "voiceSendButton")) && sendVoice->isEnabled());
        click(window, sendVoice);
        QTRY_COMPARE(fake().count(assetSend), 1);
        QVERIFY(fake().calls.filter(assetSend).last().contains(QStringLiteral("\"content_type\":\"voice\"")));
        QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet")));
        QVERIFY(!fake().kv.contains(QStringLiteral("SlowModeLastSent:g-0001")));
        QVERIFY(!state->countdownRunning());
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("sendButton")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("slowModeRing")));

        // A photo from the sheet.
        click(window, findVisible(window->contentItem(), QStringLiteral("attachButton")));
        QQuickItem *photos = nullptr;
        QTRY_VERIFY((photos = anywhere(window, "attachmentEntry_photos")));
        click(window, photos);
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = anywhere(window, "imageSheetSend")));
        QObject *imageSheet = window->findChild<QObject *>(QStringLiteral("imageSendSheet"));
        QVERIFY(imageSheet);
        QTRY_VERIFY(imageSheet->property("opened").toBool());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        click(window, send);
        QTRY_COMPARE(fake().count(assetSend), 2);
        QVERIFY(fake().calls.filter(assetSend).last().contains(QStringLiteral("\"content_type\":\"image\"")));
        QTRY_VERIFY(fake().kv.contains(QStringLiteral("SlowModeLastSent:g-0001")));
        const qint64 stored = fake().kv.value(QStringLiteral("SlowModeLastSent:g-0001")).get<qint64>();
        QVERIFY(stored >= before && stored <= QDateTime::currentSecsSinceEpoch());
        QTRY_VERIFY(state->slowModeHeld());
        QVERIFY(state->countdownRunning());
        QQuickItem *ring = nullptr;
        QTRY_VERIFY((ring = findVisible(window->contentItem(), QStringLiteral("slowModeRing"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("sendButton")));
        delete window;
    }

    // Multi-select from the menu: the selection bar replaces the app bar, rows
    // carry checkboxes, a tap on a row ticks it, and the bin deletes once the
    // core has (a refusal keeps the rows).
    void multiSelectFromTheMenu()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_COMPARE(state->history().count(), 3);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = findVisible(window->contentItem(), QStringLiteral("bubbleBox"))));
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = anywhere(window, "menuEntry_multiSelect")));
        click(window, entry);
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = findVisible(window->contentItem(), QStringLiteral("selectionBar"))));
        QQuickItem *title = findVisible(bar, QStringLiteral("selectionTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("1 Selected"));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("selectBox")));

        // A tap on another row ticks it.
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QList<QQuickItem *> areas;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("selectArea") && item->isEnabled())
                areas << item;
            for (QQuickItem *c : item->childItems())
                collect(c);
        };
        collect(list);
        QCOMPARE(areas.size(), 3);
        QObject *menu = window->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        if (menu)
            QTRY_VERIFY(!menu->property("visible").toBool());
        int ticked = 0;
        for (QQuickItem *a : areas)
            if (!a->parentItem()->property("selected").toBool()) {
                click(window, a);
                ++ticked;
                break;
            }
        QCOMPARE(ticked, 1);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("2 Selected"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-multi-select"));

        // Refused: the rows and the bar stay.
        deleteAnswer = ScreenFake::fail(500, "storage busy");
        QQuickItem *bin = findVisible(bar, QStringLiteral("deleteSelected"));
        click(window, bin);
        QTRY_COMPARE(fake().count(recordedCall("async", M::History::deleteLocal)), 1);
        QTRY_VERIFY(bin->isEnabled());
        QCOMPARE(state->history().count(), 3);
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("selectionBar")));
        // The refusal's capsule lies over the bar; a tap puts it away, as a user would.
        QQuickItem *capsule = nullptr;
        QTRY_VERIFY((capsule = anywhere(window, "toastCapsule")));
        click(window, capsule);
        QTRY_VERIFY(!anywhere(window, "toastCapsule"));
        // Accepted: the rows go and the app bar is back.
        deleteAnswer = ScreenFake::ok(Json {{"deleted", 2}});
        click(window, bin);
        QTRY_COMPARE(state->history().count(), 1);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("selectionBar")));
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("chatTitle")));
        delete window;
    }

    // The members button opens the sheet with the members' tiles; a tap on a
    // tile closes it.
    void memberSheetShowsTheMembers()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("groupMembersButton"))));
        // The header's row is laid out: the settings button beside the members button.
        QQuickItem *settings = nullptr;
        QTRY_VERIFY((settings = findVisible(window->contentItem(), QStringLiteral("groupSettingsButton"))));
        QTRY_VERIFY(settings->mapToScene({}).x() >= button->mapToScene({}).x() + button->width());
        click(window, button);
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = anywhere(window, "memberSheetTitle")));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("群成员 (2)"));
        QTRY_VERIFY(anywhere(window, "memberTile"));
        QTRY_VERIFY(anywhere(window, "roleChip"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-member-sheet"));
        delete window;
    }

    // A member the user gave a remark is named by it above their messages, as the
    // conversation list names them; a new remark (the core's update of the person) shows at
    // once. Without a remark the group nickname or the nickname stands.
    void senderLabelsUseTheRemark()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QString remark = QStringLiteral("Ren from the gym");
        fake().sync.insert(nameOf(M::Contacts::remark), [&remark](const QString &userId) {
            return ScreenFake::ok(userId == QLatin1String("ren-0001")
                    ? Json(remark.toStdString()) : Json(""));
        });
        QQuickWindow *window = load();
        QVERIFY(window);
        auto namesShown = [window] {
            QStringList names;
            for (QQuickItem *label : shownAll(window->contentItem(), QStringLiteral("senderName")))
                names << label->property("text").toString();
            return names;
        };
        QTRY_COMPARE(namesShown(), QStringList({QStringLiteral("Ren from the gym"),
            QStringLiteral("Ren from the gym")}));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-rows"));
        remark = QStringLiteral("Ren Tanaka");
        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("ren-0001"));
        QTRY_COMPARE(namesShown(),
            QStringList({QStringLiteral("Ren Tanaka"), QStringLiteral("Ren Tanaka")}));
        remark.clear();
        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("ren-0001"));
        QTRY_COMPARE(namesShown(), QStringList({QStringLiteral("Ren"), QStringLiteral("Ren")}));
        delete window;
        fake().sync.remove(nameOf(M::Contacts::remark));
    }

    // The group's screens print none of the warnings a user's console showed: rows with a
    // reply quote and a long text unfolded, in a window narrowed and widened, the member sheet opened and dragged, the poll
    // screen with its date picker opened from the attachment menu, and a snack bar that
    // outlives its screen.
    void groupScreensPrintNoWarnings()
    {
        for (const char *pattern : {"Binding loop detected", "Cannot set property on internal context",
                 "TypeError", "Cannot read property"})
            QTest::failOnWarning(QRegularExpression(QString::fromLatin1(pattern)));
        const Json history = page.history;
        const auto restore = qScopeGuard([&] { page.history = history; });
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QString longText;
        for (int i = 0; i < 120; ++i)
            longText += QStringLiteral("word%1 ").arg(i);
        const std::string reply = Json {{"reply_metadata",
            {{"reply_to_sender_id", "ren-0001"}, {"reply_to_client_message_id", "m1"},
                {"reply_to_sender_name", "Ren"}, {"reply_to_content_snippet", "who is in on Saturday?"},
                {"reply_quote_text", ""}}}}.dump();
        Json answer = ChatPageFake::groupText("me-0001", "m5", "me, with a rope and a longer answer",
            now - 500, "sent", reply.c_str());
        answer["reply_to_message_id"] = -1;
        page.history.insert(page.history.begin(), answer);
        page.history.insert(page.history.begin(),
            ChatPageFake::groupText("ren-0001", "m4", longText.toUtf8().constData(), now - 400));
        // One word too long for a line, folded at eight lines.
        page.history.insert(page.history.begin(),
            ChatPageFake::groupText("ren-0001", "m6", QByteArray(900, 'x').constData(), now - 300));
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *expand = nullptr;
        QTRY_VERIFY((expand = findVisible(window->contentItem(), QStringLiteral("expandLink"))));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("replyQuoteLoader")));
        click(window, expand);
        QVERIFY(waitForFrames(window));
        // The window narrowed and widened again: the texts wrap anew.
        for (const int width : {300, 480}) {
            window->setWidth(width);
            QTRY_COMPARE(window->contentItem()->width(), qreal(width));
            QVERIFY(waitForFrames(window));
        }

        QQuickItem *members = nullptr;
        QTRY_VERIFY((members = findVisible(window->contentItem(), QStringLiteral("groupMembersButton"))));
        click(window, members);
        QTRY_VERIFY(anywhere(window, "memberTile"));
        QQuickItem *handle = anywhere(window, "memberSheetHandleArea");
        QVERIFY(handle);
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, from + QPoint(0, 40));
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, 40));
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("memberListSheet"));
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());

        QQuickItem *attach = nullptr;
        QTRY_VERIFY((attach = findVisible(window->contentItem(), QStringLiteral("attachButton"))));
        click(window, attach);
        QQuickItem *poll = nullptr;
        QTRY_VERIFY((poll = anywhere(window, "attachmentEntry_poll")) && poll->height() > 0);
        PageTest::clickWhenSettled(poll);
        QQuickItem *pollPage = nullptr;
        QTRY_VERIFY((pollPage = findVisible(window->contentItem(), QStringLiteral("createPollPage"))));
        QVERIFY(window->findChild<QObject *>(QStringLiteral("pollMonthGrid")));
        QVERIFY(waitForFrames(window));

        showActionSnackBar(pollPage, QStringLiteral("Show"), QStringLiteral("Saved"), [] {});
        QTRY_VERIFY(currentSnackBar());
        QVERIFY(waitForFrames(window));
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A reply started from a row's menu sends the replied sender's name as the other members
    // know it (the name in the group, else the nickname), never the remark the user gave
    // them, which only the user's own reply bar shows.
    void replySendsTheNameTheGroupKnows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("sent");
        QTest::newRow("nickname, remark kept home") << "ren-0001:m3" << "Ren from the gym" << "Ren";
        QTest::newRow("group nickname, remark kept home")
            << "sora-0001:m4" << "Sora the neighbour" << "Belayer";
        QTest::newRow("own message") << "me-0001:m2" << "Rope keeper" << "Rope keeper";
    }
    void replySendsTheNameTheGroupKnows()
    {
        QFETCH(QString, key);
        QFETCH(QString, bar);
        QFETCH(QString, sent);
        const Json history = page.history;
        const Json members = page.members;
        const auto restore = qScopeGuard([&] {
            page.history = history;
            page.members = members;
            fake().sync.remove(nameOf(M::Contacts::remark));
        });
        page.info = ChatPageFake::groupPageInfo("Climbers");
        page.history.insert(page.history.begin(),
            ChatPageFake::groupText("sora-0001", "m4", "rope is in my car",
                QDateTime::currentMSecsSinceEpoch() - 1000));
        page.members["sora-0001"] = Json {{"user_id", "sora-0001"}, {"nickname", "Sora"},
            {"group_nickname", "Belayer"}};
        page.members["me-0001"]["group_nickname"] = "Rope keeper";
        fake().sync.insert(nameOf(M::Contacts::remark), [](const QString &userId) {
            const QString remark = userId == QLatin1String("ren-0001") ? QStringLiteral("Ren from the gym")
                : userId == QLatin1String("sora-0001")                 ? QStringLiteral("Sora the neighbour")
                                                                        : QString();
            return ScreenFake::ok(Json(remark.toStdString()));
        });
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *b : shownAll(window->contentItem(), QStringLiteral("messageBubble")))
                if (b->property("messageKey").toString() == key)
                    bubble = b;
            return bubble != nullptr;
        }());
        QQuickItem *box = findVisible(bubble, QStringLiteral("bubbleBox"));
        QVERIFY(box);
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QQuickItem *reply = nullptr;
        QTRY_VERIFY((reply = anywhere(window, "menuEntry_reply")));
        click(window, reply);
        QQuickItem *replyBar = nullptr;
        QTRY_VERIFY((replyBar = findVisible(window->contentItem(), QStringLiteral("replyBar"))));
        QCOMPARE(findVisible(replyBar, QStringLiteral("replyBarName"))->property("text").toString(),
            QStringLiteral("回复 ") + bar);

        QQuickItem *input = findVisible(window->contentItem(), QStringLiteral("composerInput"));
        QVERIFY(input);
        stateOf(window)->composer()->setText(QString());
        input->forceActiveFocus();
        for (const char c : {'o', 'k'})
            QTest::keyClick(window, c);
        QTRY_COMPARE(stateOf(window)->composer()->text(), QStringLiteral("ok"));
        const int before = int(fake().callsOf(M::Chat::sendText).size());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(int(fake().callsOf(M::Chat::sendText).size()), before + 1);
        const Json request
            = Json::parse(fake().callsOf(M::Chat::sendText).last().toStdString());
        const Json &replyMeta = request["message_metadata"]["reply_metadata"];
        QCOMPARE(QString::fromStdString(replyMeta.value("reply_to_sender_id", std::string())),
            key.section(u':', 0, 0));
        QCOMPARE(QString::fromStdString(replyMeta.value("reply_to_sender_name", std::string())), sent);
        delete window;
    }

    // The sheet opens at 0.9 of the window; its handle drags it, the height
    // following the pointer within 0.25 and 0.95 of the window; the search
    // field's focus takes it to 0.95; it opens again at 0.9.
    void memberSheetDragsByItsHandle_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<qreal>("fraction");
        // The window is 720 high: 72 pixels are 0.1 of it.
        QTest::newRow("up a little") << QList<int> {-18, -36} << 0.95;
        QTest::newRow("down a little") << QList<int> {40, 72} << 0.8;
        QTest::newRow("down far: the lower bound") << QList<int> {200, 600} << 0.25;
        QTest::newRow("down and back up") << QList<int> {300, 144} << 0.7;
        QTest::newRow("up far: the upper bound") << QList<int> {-300} << 0.95;
    }
    void memberSheetDragsByItsHandle()
    {
        QFETCH(QList<int>, moves);
        QFETCH(qreal, fraction);
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = load();
        QVERIFY(window);
        QCOMPARE(window->height(), 720);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("groupMembersButton"))));
        // The header's row is laid out: the settings button beside the members button.
        QQuickItem *settings = nullptr;
        QTRY_VERIFY((settings = findVisible(window->contentItem(), QStringLiteral("groupSettingsButton"))));
        QTRY_VERIFY(settings->mapToScene({}).x() >= button->mapToScene({}).x() + button->width());
        // The page's popups are made in idle time after its first frame.
        QObject *sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<QObject *>(QStringLiteral("memberListSheet"))));
        const qreal H = window->height();
        auto height = [&] { return sheet->property("height").toReal(); };
        // The sheet's top edge, in the window.
        auto top = [&] { return sheet->property("y").toReal(); };
        click(window, button);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_COMPARE(height(), 0.9 * H);
        QTRY_COMPARE(top() + height(), H);

        QQuickItem *handle = anywhere(window, "memberSheetHandleArea");
        QVERIFY(handle);
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        for (int dy : moves) {
            // In small steps, as a hand moves.
            const int steps = 6;
            for (int i = 1; i <= steps; ++i)
                QTest::mouseMove(window, start + QPoint(0, dy * i / steps));
        }
        QTRY_COMPARE(height(), fraction * H);
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, moves.last()));
        QCOMPARE(height(), fraction * H);
        // Still open, resting on the window's bottom edge.
        QTRY_COMPARE(top() + height(), H);
        QVERIFY(sheet->property("opened").toBool());
        if (QLatin1String(QTest::currentDataTag()) == QLatin1String("down a little"))
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-member-sheet-dragged"));

        // The search field's focus grows it to the full height.
        QQuickItem *search = anywhere(window, "memberSearch");
        QVERIFY(search);
        click(window, search);
        QTRY_COMPARE(height(), 0.95 * H);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        click(window, button);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_COMPARE(height(), 0.9 * H);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        delete window;
    }

    // A reload that fails after the group loaded shows the warning with the
    // core's message; Retry reloads and a good answer clears it.
    void pageInfoWarningAndRetry()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_VERIFY(state->pageInfoLoaded());
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("pageInfoWarning")));
        fake().async.insert(nameOf(M::Groups::pageInfo),
            [](const QString &) { return ScreenFake::fail(503, "group service unavailable"); });
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g-0001"));
        QQuickItem *banner = nullptr;
        QTRY_VERIFY((banner = findVisible(window->contentItem(), QStringLiteral("pageInfoWarning"))));
        QCOMPARE(state->groupName(), QStringLiteral("Climbers")); // the earlier information stays
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-page-info-warning"));
        fake().async.insert(nameOf(M::Groups::pageInfo),
            [this](const QString &) { return ScreenFake::ok(page.info); });
        click(window, findVisible(banner, QStringLiteral("pageInfoRetry")));
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("pageInfoWarning")));
        delete window;
    }

    // A group the user has left: no members button.
    void noMembersButtonOutsideTheGroup()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers", 0, "active", "left");
        QQuickWindow *window = load();
        QVERIFY(window);
        QTRY_VERIFY(stateOf(window)->pageInfoLoaded());
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("groupMembersButton")));
        delete window;
    }

    // The core pushes a message from the send's thread and from a receipt's: a copy read before
    // the send settled ("sending", already delivered) may come after the settled one. The row
    // stays settled and shows its delivery; no ring turns for as long as the page is open.
    void lateSendingCopyLeavesTheRowSettled()
    {
        QQuickWindow *window = load();
        QVERIFY(window);
        QTRY_VERIFY(stateOf(window)->pageInfoLoaded() && !stateOf(window)->entering());
        QTRY_VERIFY(stateOf(window)->history().count() == 3);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto push = [](Json m) {
            emitGlobalEvent(GlobalEventType::chatMessageNew,
                QVariant::fromValue(QList<Message> {Message::fromJson(m)}));
        };
        Json sending = ChatPageFake::groupText("me-0001", "m4", "on my way", now);
        sending["status"] = "sending";
        Json sent = sending;
        sent["status"] = "sent";
        sent["server_message_id"] = "srv-4";
        Json receipt = sending;
        receipt["delivered_at"] = now + 500;
        const auto shownStates = [&] {
            QStringList states;
            for (QQuickItem *status : shownAll(window->contentItem(), QStringLiteral("bubbleStatus")))
                states << status->property("shown").toString();
            return states;
        };
        push(sending);
        QTRY_VERIFY(shownStates().contains(QStringLiteral("sending")));
        push(sent);
        push(receipt);
        QTRY_VERIFY(shownStates().contains(QStringLiteral("delivered")));
        QVERIFY2(!shownStates().contains(QStringLiteral("sending")), qPrintable(shownStates().join(',')));
        const Message *row = stateOf(window)->history().find(QStringLiteral("me-0001:m4"));
        QVERIFY(row);
        QCOMPARE(row->status, QStringLiteral("sent"));
        QCOMPARE(row->serverMessageId, QStringLiteral("srv-4"));
        // A failed message sent again does go back to "sending".
        Json failed = sent;
        failed["client_message_id"] = "m5";
        failed["status"] = "failed";
        push(failed);
        QTRY_VERIFY(shownStates().contains(QStringLiteral("failed")));
        Json again = failed;
        again["status"] = "sending";
        push(again);
        QTRY_VERIFY(!shownStates().contains(QStringLiteral("failed")));
        QVERIFY(shownStates().contains(QStringLiteral("sending")));
        delete window;
    }
};

QUILLMERE_TEST(GroupPageViews)
#include "tst_group_views.moc"
