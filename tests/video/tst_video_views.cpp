// The video of a message in its bubble and the full-screen player, offscreen: the panel each
// asset state shows, the user's own compression with its share and its cancel, a tap that opens
// the player, the player's controls on a real file and its ring without one, and the read report
// of a burn video (once, and again only when the core did not take it).

#include "FakeHandler.h"
#include "PageTestSupport.h"
#include "TestRegistry.h"
#include "TestVideos.h"
#include "gen_l10n/L10n.h"
#include "models/Global.h"
#include "libso/HandlerAsync.h"
#include "services/AssetService.h"
#include "media/video/AssetVideoWidgetState.h"
#include "media/video/VideoCompressor.h"
#include "models/User.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace testvideos;

namespace {

// Builds a video message for a bubble; its client message id is "c-" plus the file id, and each
// key of extra goes into the content's video object except burn_ttl, which sits at the top level
// of the content.
Message video(const QString &sender, const QString &status, const QString &fileId,
    const Json &extra = Json::object(), const QString &metadata = {})
{
    Message m;
    m.senderId = sender;
    m.clientMessageId = "c-" + fileId;
    m.contentType = "video";
    m.assetFileId = fileId;
    m.setAssetStatusText(status);
    m.status = "sent";
    m.metadata = metadata;
    Json content {{"text", ""},
        {"video", {{"file_url", "asset:00"}, {"duration", 2000}, {"width", 640}, {"height", 360},
                      {"file_ext", ".mp4"}}}};
    for (const auto &[k, v] : extra.items()) {
        if (k == "burn_ttl")
            content["burn_ttl"] = v;
        else
            content["video"][k] = v;
    }
    m.content = QString::fromStdString(content.dump());
    return m;
}


} // namespace

class VideoViewsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QQmlApplicationEngine *_engine = nullptr;
    QQuickWindow *_window = nullptr;
    FakeHandler _fake;
    QString _playable; // an asset id whose .mp4 file is on disk
    // Counter for the request ids the fake handler hands out to asynchronous calls.
    int _asyncIds = 0;
    QHash<QString, QString> _lastIds; // method -> the request id of its last asynchronous call

    QQuickWindow *show(const Message &message)
    {
        // Each call replaces the previous window; the context property is set before loading so
        // the new QML binds to this message.
        delete _window;
        _window = nullptr;
        _engine->rootContext()->setContextProperty("fixtureMessage", QVariant::fromValue(message));
        _engine->loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 900; height: 700
                AppStackView {
                    objectName: "rootStack"
                    anchors.fill: parent
                    initialItem: Item {
                        objectName: "hostPage"
                        AssetVideoWidget { objectName: "subject"; message: fixtureMessage; maxWidth: 320 }
                    }
                }
            })");
        // loadData adds a root object per load, so the newest window is the last one.
        _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().last());
        if (!_window || !QTest::qWaitForWindowExposed(_window))
            return nullptr;
        // Navigation is pointed at this window's stack so pushes and depth checks act on it.
        Navigation::setRootStack(item("rootStack"));
        return _window;
    }
    QQuickItem *item(const char *name) { return PageTest::findItem(_window, QString::fromLatin1(name)); }
    AssetVideoWidgetState *state() { return item("subject")->property("viewState").value<AssetVideoWidgetState *>(); }
    QQuickItem *stack() { return item("rootStack"); }
    bool visible(const char *name)
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // Answers the last asynchronous call of that method with the code.
    void answerLast(const QString &method, int code)
    {
        QVERIFY(_lastIds.contains(method));
        // Builds the core's response with the request id that onAsync recorded for that method; a
        // nonzero code comes with an error message and null data.
        HandlerAsync::handleApiResponse(Json {{"request_id", _lastIds.value(method).toStdString()},
            {"service_name", method.toStdString()},
            {"result", {{"code", code}, {"message", code == 0 ? "" : "no such method"}, {"data", nullptr}}}});
    }
    // Opens the player from the bubble, then closes it with its back button.
    void openAndClose()
    {
        PageTest::click(item("subject"));
        QTRY_COMPARE(Navigation::depth(stack()), 2);
        // The back button is clicked only after the push transition has ended.
        QTRY_VERIFY(!stack()->property("busy").toBool());
        QSignalSpy closed(state(), &AssetVideoWidgetState::playerClosed);
        PageTest::click(item("videoBackButton"));
        QTRY_COMPARE(Navigation::depth(stack()), 1);
        QTRY_COMPARE(closed.count(), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        PageTest::prepareQml();
        // Every synchronous call succeeds with no data; each asynchronous call gets a fresh id
        // v-1, v-2 and so on, remembered as that method's last.
        _fake.onCall = [](const QString &, const QString &) { return Json {{"code", 0}, {"data", nullptr}}; };
        _fake.onAsync = [this](const QString &method, const QString &) {
            const QString id = QStringLiteral("v-%1").arg(++_asyncIds);
            _lastIds.insert(method, id);
            return id;
        };
        setHandler(&_fake);
        // Asset files live under the temporary directory, so localFilePath below points into it.
        Global::appSupportDir = _dir.path();
        User me;
        me.userId = "me";
        Global::setCurrentUser(me);
        _engine = new QQmlApplicationEngine(this);
        _playable = QStringLiteral("aa11bb22cc33dd44ee55ff6600112233");
        const QString asset = AssetService::localFilePath(_playable);
        QDir().mkpath(QFileInfo(asset).absolutePath());
        // Writes a three-second 640 x 360 clip at the asset's path, and the link gives it a second
        // name ending in .mp4.
        QVERIFY(make(asset, 640, 360, 3, true, 800).isEmpty());
        QFile::link(_playable, asset + ".mp4");
        AssetVideoWidgetState::setExists(nullptr);
    }
    void cleanupTestCase()
    {
        delete _window;
        delete _engine;
        setHandler(nullptr);
    }
    // Clears the record of burn reports the core has taken, so each test starts with none.
    void init() { AssetVideoWidgetState::resetBurnMarkReadDone(); }

    void panelByAssetState_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("panel"); // the visible panel's objectName
        QTest::addColumn<QString>("text"); // its label, or the failure text
        QTest::addColumn<bool>("retries"); // a tap asks for the file again
        const QString failed = R"({"asset":{"failed_err":"The file is gone from the sender"}})";
        // A done video plays only with a file id; without one it offers a download, and a received
        // failure shows the reason from the metadata's failed_err.
        QTest::newRow("done") << "peer" << "done" << _playable << "" << "asset:1" << "playButton" << "" << false;
        QTest::newRow("done without file id") << "peer" << "done" << "" << "" << "asset:1" << "downloadPanel" << "Tap to download" << true;
        QTest::newRow("compressing") << "peer" << "compressing" << "f1" << "" << "" << "progressPanel" << "Compressing..." << false;
        QTest::newRow("uploading") << "me" << "uploading" << "f1" << "" << "" << "progressPanel" << "Uploading" << false;
        QTest::newRow("downloading") << "peer" << "downloading" << "f1" << "" << "asset:1" << "progressPanel" << "Downloading" << false;
        QTest::newRow("none") << "peer" << "none" << "f1" << "" << "asset:1" << "downloadPanel" << "Tap to download" << true;
        QTest::newRow("received failed") << "peer" << "failed" << "f1" << failed << "asset:1" << "failurePanel" << "The file is gone from the sender" << true;
        QTest::newRow("received failed without url") << "peer" << "failed" << "f1" << failed << "" << "failurePanel" << "The file is gone from the sender" << true;
        // The user's own failed video plays while its file is still on disk and shows only the
        // icon otherwise; an unknown status shows the icon too.
        QTest::newRow("own failed, file here") << "me" << "failed" << _playable << "" << "" << "playButton" << "" << false;
        QTest::newRow("own failed, file gone") << "me" << "failed" << "f1" << "" << "" << "videoIcon" << "" << false;
        QTest::newRow("odd status") << "peer" << "paused" << "f1" << "" << "" << "videoIcon" << "" << false;
    }
    void panelByAssetState()
    {
        QFETCH(QString, sender);
        QFETCH(QString, status);
        QFETCH(QString, fileId);
        QFETCH(QString, metadata);
        QFETCH(QString, fileUrl);
        QFETCH(QString, panel);
        QFETCH(QString, text);
        QFETCH(bool, retries);
        QVERIFY(show(video(sender, status, fileId, Json {{"file_url", fileUrl.toStdString()}}, metadata)));
        // Exactly one of the five panels may be visible for each row.
        for (const char *name : {"playButton", "progressPanel", "downloadPanel", "failurePanel", "videoIcon"})
            QCOMPARE(visible(name), panel == QLatin1String(name));
        if (panel == QLatin1String("progressPanel"))
            QCOMPARE(item("progressLabel")->property("text").toString(), text);
        if (panel == QLatin1String("failurePanel")) {
            QCOMPARE(item("failedErrText")->property("text").toString(), text);
            // The retry line shows only when the message has a file url to fetch again.
            QCOMPARE(visible("retryLine"), !fileUrl.isEmpty());
        }
        // 640 x 360 fits 320 wide as 270 x 480.
        QCOMPARE(item("subject")->width(), 270.0);
        QCOMPARE(item("subject")->height(), 480.0);
        // The call log is cleared so only the tap's retryDownload calls are counted.
        _fake.calls.clear();
        PageTest::click(item("subject"));
        QTest::qWait(50); // the tap asks for nothing more afterwards
        QCOMPARE(_fake.callsOf(M::Chat::retryDownload).size(), retries ? 1 : 0);
        // Only the play button opens the player; it is popped again so the next row starts with
        // one page.
        if (panel == QLatin1String("playButton")) {
            QTRY_COMPARE(Navigation::depth(stack()), 2);
            Navigation::popPage(Navigation::currentPage(stack()));
            QTRY_COMPARE(Navigation::depth(stack()), 1);
        } else {
            QCOMPARE(Navigation::depth(stack()), 1);
        }
    }

    // The word of the progress panel follows a change of language while the bubble is shown.
    void progressWordFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        QTest::newRow("uploading") << "me" << "uploading" << "Uploading" << "アップロード中";
        QTest::newRow("downloading") << "peer" << "downloading" << "Downloading" << "ダウンロード中";
    }
    void progressWordFollowsTheLanguage()
    {
        QFETCH(QString, sender);
        QFETCH(QString, status);
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        // The guard puts English back even when a check fails, so later tests read English labels.
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QVERIFY(show(video(sender, status, "f1", Json {{"file_url", "asset:1"}})));
        QVERIFY(visible("progressPanel"));
        QCOMPARE(item("progressLabel")->property("text").toString(), english);
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("ja")));
        QTRY_COMPARE(item("progressLabel")->property("text").toString(), japanese);
        // The state's own label must follow the language just as the shown text does.
        QCOMPARE(state()->progressLabel(), japanese);
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QTRY_COMPARE(item("progressLabel")->property("text").toString(), english);
        PageTest::screenshotThemesAndJapanese(_window, QStringLiteral("video-progress-") + status);
    }

    // The user's own video while it compresses: the share done, and a cancel that stops it.
    void ownCompressionShowsItsShareAndCancels()
    {
        const QString longer = _dir.filePath(QStringLiteral("long.mp4"));
        // A long 1920 x 1080 clip keeps the compression running long enough to see its share and
        // cancel it.
        QVERIFY(make(longer, 1920, 1080, 20, false, 6000, 2).isEmpty());
        VideoCompressor::Settings s = VideoCompressor::instance().settings();
        // Output goes into the temporary directory, which is checked empty after the cancel.
        s.outputDir = _dir.filePath(QStringLiteral("out"));
        VideoCompressor::instance().setSettings(s);
        const Message m = video("me", "compressing", "f9");
        std::optional<VideoCompressor::Result> result;
        // The compression is keyed by the message's client message id, which is how the bubble
        // finds this job; the task stays in a local while it fills result.
        auto task = compressInto(longer, m.clientMessageId, &result);
        QVERIFY(show(m));
        // Waits for some progress so the bubble has a share to show.
        QTRY_VERIFY_WITH_TIMEOUT(state()->progress() > 0.02, 20000);
        QVERIFY(visible("compressRing"));
        QVERIFY(!visible("progressRing"));
        // While the user's own compression runs the label reads like "Compressing... 12%".
        QVERIFY(item("progressLabel")->property("text").toString().startsWith(QStringLiteral("Compressing... ")));
        QVERIFY(item("progressLabel")->property("text").toString().endsWith(QLatin1Char('%')));
        QVERIFY(visible("cancelCompressButton"));
        PageTest::click(item("cancelCompressButton"));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(int(result->outcome), int(VideoCompressor::Outcome::cancelled));
        // After the cancel the cancel button goes, the plain ring returns and no partial output is
        // left.
        QTRY_VERIFY(!visible("cancelCompressButton"));
        QVERIFY(visible("progressRing"));
        QCOMPARE(filesIn(_dir.filePath(QStringLiteral("out"))), QStringList());
    }

    // A received video's compression is not the user's: no share, no cancel.
    void othersCompressionHasNoCancel()
    {
        QVERIFY(show(video("peer", "compressing", "f8")));
        QVERIFY(visible("progressRing"));
        QVERIFY(!visible("cancelCompressButton"));
    }

    // The player on a real file: it plays by itself, pauses and plays again, seeks, shows the
    // times, mutes; Back closes it.
    void playerPlaysPausesAndSeeks()
    {
        QVERIFY(show(video("peer", "done", _playable)));
        PageTest::click(item("subject"));
        QTRY_COMPARE(Navigation::depth(stack()), 2);
        QQuickItem *page = Navigation::currentPage(stack());
        QCOMPARE(page->objectName(), QStringLiteral("fullscreenVideoPage"));
        // Once the page is ready its controls show and its ring is gone.
        QTRY_VERIFY_WITH_TIMEOUT(page->property("ready").toBool(), 10000);
        QVERIFY(visible("playerControls"));
        QVERIFY(!visible("playerRing"));
        QTRY_VERIFY_WITH_TIMEOUT(page->property("playing").toBool(), 5000);
        // The clip lasts three seconds, shown as 0:03; setting the position to 2000 ms below shows
        // 0:02.
        QCOMPARE(item("durationText")->property("text").toString(), QStringLiteral("0:03"));
        PageTest::click(item("playPauseButton"));
        QTRY_VERIFY(!page->property("playing").toBool());
        QObject *player = page->property("player").value<QObject *>();
        player->setProperty("position", 2000);
        QTRY_COMPARE(item("positionText")->property("text").toString(), QStringLiteral("0:02"));
        PageTest::click(item("playPauseButton"));
        QTRY_VERIFY(page->property("playing").toBool());
        PageTest::click(item("muteButton"));
        // Muting acts on the player's audio output.
        QTRY_VERIFY(player->property("audioOutput").value<QObject *>()->property("muted").toBool());
        PageTest::click(item("videoBackButton"));
        QTRY_COMPARE(Navigation::depth(stack()), 1);
    }

    // Full screen as a desktop player has it: F and F11 toggle it, a double click on the video
    // too; Escape leaves full screen first and closes the player only after.
    void playerTogglesFullScreen()
    {
        QVERIFY(show(video("peer", "done", _playable)));
        PageTest::click(item("subject"));
        QTRY_COMPARE(Navigation::depth(stack()), 2);
        QQuickItem *page = Navigation::currentPage(stack());
        QTRY_VERIFY_WITH_TIMEOUT(page->property("ready").toBool(), 10000);
        // Keys reach the page only when it has active focus, so that is awaited before the key
        // clicks.
        QTRY_VERIFY(page->hasActiveFocus());
        PageTest::screenshotThemesAndJapanese(_window, QStringLiteral("video-player"));
        const auto fullScreen = [this] { return _window->visibility() == QWindow::FullScreen; };
        QVERIFY(!fullScreen());
        QTest::keyClick(_window, Qt::Key_F);
        QTRY_VERIFY(fullScreen());
        QTest::keyClick(_window, Qt::Key_F11);
        QTRY_VERIFY(!fullScreen());
        QQuickItem *video = item("videoOutput");
        // The double click goes to the centre of the video output, mapped into scene coordinates.
        const QPoint centre = video->mapToScene(QPointF(video->width() / 2, video->height() / 2)).toPoint();
        QTest::mouseDClick(_window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(fullScreen());
        QTest::keyClick(_window, Qt::Key_Escape);
        QTRY_VERIFY(!fullScreen());
        // The first Escape only leaves full screen; the player stays on the stack.
        QCOMPARE(Navigation::depth(stack()), 2);
        QTest::keyClick(_window, Qt::Key_F);
        QTRY_VERIFY(fullScreen());
        // Back closes the player and gives the window its size again.
        PageTest::click(item("videoBackButton"));
        QTRY_COMPARE(Navigation::depth(stack()), 1);
        QTRY_VERIFY(!fullScreen());
    }

    // No file at the link: the ring stays and the controls never show; Back still leaves.
    void playerWithoutItsFileKeepsTheRing()
    {
        QVERIFY(show(video("me", "failed", "f1")));
        // The player is pushed directly with an asset id that has no file, so it never becomes
        // ready.
        Navigation::pushOnStack(stack(), PageSpec {QStringLiteral("FullscreenVideoPage"),
                                             {{QStringLiteral("assetFileId"), QStringLiteral("0badf00d")}}});
        QTRY_COMPARE(Navigation::depth(stack()), 2);
        QTest::qWait(100); // the failed file never gets ready
        QVERIFY(visible("playerRing"));
        QVERIFY(!visible("playerControls"));
        PageTest::click(item("videoBackButton"));
        QTRY_COMPARE(Navigation::depth(stack()), 1);
    }

    // A burn video is reported read when its player closes: once per message, none when it is
    // already burned, and again next time when the core did not take the report.
    void burnVideoIsReportedReadOnce()
    {
        Message m = video("peer", "done", _playable, Json {{"burn_ttl", 10}});
        QVERIFY(show(m));
        _fake.calls.clear();
        openAndClose();
        // One close sends one report, with the sender, the message id and the burn time in seconds
        // taken from burn_ttl.
        QCOMPARE(_fake.callsOf(M::Chat::markBurnRead).size(), 1);
        QCOMPARE(Json::parse(_fake.callsOf(M::Chat::markBurnRead).first().toStdString()),
            (Json {{"sender_id", "peer"}, {"client_message_id", m.clientMessageId.toStdString()}, {"ttl_seconds", 10}}));
        answerLast(nameOf(M::Chat::markBurnRead), 0);
        // Once the core answers with code 0, the report is recorded under the sender id and client
        // message id joined by a colon, and the next close sends nothing.
        QTRY_VERIFY(AssetVideoWidgetState::burnMarkReadDone().contains("peer:" + m.clientMessageId));
        openAndClose();
        QCOMPARE(_fake.callsOf(M::Chat::markBurnRead).size(), 1);
    }
    void burnReportNotTakenIsSentAgain()
    {
        QVERIFY(show(video("peer", "done", _playable, Json {{"burn_ttl", 5}})));
        _fake.calls.clear();
        openAndClose();
        // While the first report waits, a second close sends nothing more.
        openAndClose();
        QCOMPARE(_fake.callsOf(M::Chat::markBurnRead).size(), 1);
        // The core refuses with 404, so nothing is recorded and the next close sends the report a
        // second time.
        answerLast(nameOf(M::Chat::markBurnRead), 404);
        QTest::qWait(50); // the refused report records nothing afterwards either
        QVERIFY(AssetVideoWidgetState::burnMarkReadDone().isEmpty());
        openAndClose();
        QCOMPARE(_fake.callsOf(M::Chat::markBurnRead).size(), 2);
    }
    void burnedVideoIsNotReported()
    {
        Message m = video("peer", "done", _playable, Json {{"burn_ttl", 10}});
        // A message already burned gets no report when its player closes.
        m.status = "burned";
        QVERIFY(show(m));
        _fake.calls.clear();
        openAndClose();
        QCOMPARE(_fake.callsOf(M::Chat::markBurnRead).size(), 0);
    }

    // Pictures for people when QUILLMERE_SCREENSHOT_DIR is set: the bubbles' states (the user's
    // own video compressing with its share, a received one, a failed one) and the player, in
    // both themes, in English and Japanese.
    void screenshotsForPeople()
    {
        // Runs only when the directory for pictures is set.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
            QSKIP("QUILLMERE_SCREENSHOT_DIR is not set");
        const QString longer = _dir.filePath(QStringLiteral("shot.mp4"));
        QVERIFY(make(longer, 1920, 1080, 30, false, 6000).isEmpty());
        VideoCompressor::Settings s = VideoCompressor::instance().settings();
        s.outputDir = _dir.filePath(QStringLiteral("out"));
        VideoCompressor::instance().setSettings(s);
        const Message own = video("me", "compressing", "f7", Json {{"width", 1920}, {"height", 1080}});
        const Message received = video("peer", "done", _playable);
        const Message failed = video("peer", "failed", "f6", Json::object(),
            R"({"asset":{"failed_err":"The file is no longer available"}})");
        // Two languages times two themes make four passes, each with its own window, compression
        // and player.
        for (const char *lang : {"en", "ja"}) {
            L10n::instance().setLocaleCode(QString::fromLatin1(lang));
            for (const bool dark : {false, true}) {
                Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
                std::optional<VideoCompressor::Result> result;
                // The previous pass cancelled its compression, so each pass starts a new one for
                // the own bubble.
                auto task = compressInto(longer, own.clientMessageId, &result);
                delete _window;
                _window = nullptr;
                _engine->rootContext()->setContextProperty("ownMessage", QVariant::fromValue(own));
                _engine->rootContext()->setContextProperty("receivedMessage", QVariant::fromValue(received));
                _engine->rootContext()->setContextProperty("failedMessage", QVariant::fromValue(failed));
                _engine->loadData(R"(
                    import QtQuick
                    import QtQuick.Controls
                    import Quillmere
                    ApplicationWindow {
                        visible: true; width: 900; height: 600
                        color: Theme.pageBackground
                        AppStackView {
                            objectName: "rootStack"
                            anchors.fill: parent
                            initialItem: Item {
                                Row {
                                    x: 24; y: 40; spacing: 24
                                    AssetVideoWidget { objectName: "own"; message: ownMessage }
                                    AssetVideoWidget { objectName: "subject"; message: receivedMessage }
                                    AssetVideoWidget { message: failedMessage }
                                }
                            }
                        }
                    })");
                _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().last());
                QVERIFY(_window && QTest::qWaitForWindowExposed(_window));
                Navigation::setRootStack(item("rootStack"));
                auto *ownState = item("own")->property("viewState").value<AssetVideoWidgetState *>();
                // Waits for a visible share of the compression before taking the picture of the
                // bubbles.
                QTRY_VERIFY_WITH_TIMEOUT(ownState->progress() > 0.15, 30000);
                const QString suffix = QStringLiteral("-%1-%2").arg(QString::fromLatin1(lang), QLatin1String(dark ? "dark" : "light"));
                PageTest::screenshot(_window, QStringLiteral("video-bubbles") + suffix);
                // The compression is cancelled and its end awaited before the player opens.
                VideoCompressor::instance().cancel(own.clientMessageId);
                QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
                PageTest::click(item("subject"));
                QTRY_COMPARE(Navigation::depth(stack()), 2);
                QQuickItem *page = Navigation::currentPage(stack());
                QTRY_VERIFY_WITH_TIMEOUT(page->property("ready").toBool(), 10000);
                QTest::qWait(1200); // the player plays a while for the picture
                // Seeks to 1500 ms and pauses so the picture shows a still frame.
                page->property("player").value<QObject *>()->setProperty("position", 1500);
                QMetaObject::invokeMethod(page->property("player").value<QObject *>(), "pause");
                QTest::qWait(300); // the paused frame is drawn for the picture
                PageTest::screenshot(_window, QStringLiteral("video-player") + suffix);
                PageTest::click(item("playerOptionsButton"));
                PageTest::screenshot(_window, QStringLiteral("video-player-options") + suffix);
                // The player is popped so the next pass starts with one page.
                Navigation::popPage(page);
                QTRY_COMPARE(Navigation::depth(stack()), 1);
            }
        }
        // Leaves English set for the tests that run after this one.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
};

QUILLMERE_TEST(VideoViewsTest)
#include "tst_video_views.moc"
