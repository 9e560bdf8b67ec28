// Videos sent through the whole pipeline against the local core, with quillmere-peer as the
// friend who receives them: a large video arrives compressed, a small one as it is; a file that
// is no video makes no message; a cancelled or failed compression marks the message failed and
// leaves no file behind.

#include "ConversationCore.h"
#include "media/video/FileServiceVideo.h"
#include "TestRegistry.h"
#include "TestVideos.h"
#include "conversation/PrivateChatPageState.h"
#include "conversation/attachments/FileDropTargetState.h"
#include "libso/KVStore.h"
#include "services/FileService.h"
#include "media/video/VideoCompressor.h"

#include <QtTest>

using namespace testvideos;

namespace {

// Stores the send's result in out, so a test can keep polling while the coroutine runs and can
// tell by has_value when it has ended.
QCoro::Task<> sendInto(QPointer<QQuickItem> page, QString chatId, QString path,
    std::optional<FileServiceVideo::VideoSent> *out)
{
    *out = co_await FileServiceVideo::sendVideo(page, QStringLiteral("P"), chatId, path);
}

// The stored message's content is itself JSON text, so it is parsed before its video object is
// taken.
Json videoPart(const Json &message)
{
    return Json::parse(message["content"].get<std::string>())["video"];
}

} // namespace

class VideoSendTest : public QObject
{
    Q_OBJECT

private:
    ConversationCore _core;
    PeerProcess _peer;
    // Compressor settings read at the start of the run; init puts them back before each test
    // because missingEncoderFailsTheMessage changes the encoder.
    VideoCompressor::Settings _defaults;

    QString outDir() const { return _core.dir("cache") + QStringLiteral("/video_out"); }
    // Finds the stored message of the peer's conversation with that client message id, or returns
    // a null Json when there is none.
    Json storedMessage(const QString &clientMessageId)
    {
        for (const Json &m : _core.storedMessages(_peer.userId()))
            if (m["client_message_id"] == clientMessageId.toStdString())
                return m;
        return Json();
    }
    FileServiceVideo::VideoSent send(const QString &path)
    {
        // Blocks until the sendVideo coroutine finishes, so the result is complete when this
        // returns.
        return QCoro::waitFor(FileServiceVideo::sendVideo(_core.page(), QStringLiteral("P"), _peer.userId(), path));
    }

private slots:
    void initTestCase()
    {
        const QString failed = _core.startWithFriend(this, _peer);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        _defaults = VideoCompressor::instance().settings();
    }
    void cleanupTestCase()
    {
        _peer.stop();
        _core.stop();
    }
    void init()
    {
        VideoCompressor::instance().setSettings(_defaults);
        _peer.run("drain");
    }

    // Wider than 1280: compressed, sent, fetched by the peer as H.264 and AAC at 1280 x 720.
    void largeVideoArrivesCompressed()
    {
        // Sources lie beside the cache directory rather than inside video_out, so the checks that
        // video_out is empty see only files the pipeline made.
        const QString source = _core.dir("cache") + QStringLiteral("/../wide.mp4");
        QVERIFY(make(source, 1600, 900, 1).isEmpty());
        const QByteArray before = contents(source);
        const FileServiceVideo::VideoSent sent = send(source);
        QVERIFY2(sent.sent, qPrintable(sent.failure));
        // Compression must leave the source's bytes as they were.
        QCOMPARE(contents(source), before);
        const Json stored = storedMessage(sent.clientMessageId);
        QCOMPARE(stored["status"].get<std::string>(), "sent");
        const Json part = videoPart(stored);
        QCOMPARE(part["width"].get<int>(), 1280);
        QCOMPARE(part["height"].get<int>(), 720);
        // The one-second clip must be reported within 100 ms of 1000.
        QVERIFY(qAbs(part["duration"].get<qint64>() - 1000) <= 100);
        QCOMPARE(part["file_ext"].get<std::string>(), ".mp4");
        // The send remembers its file; the cache keeps no compressed copy.
        const QString asset = QString::fromStdString(stored["asset_file_id"].get<std::string>());
        QVERIFY(QFileInfo(sent.finalPath).isFile());
        QCOMPARE(filesIn(outDir()), QStringList());

        const Json arrived = _peer.run("wait-asset 10000");
        QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
        const Json file = arrived["assets"][0];
        QCOMPARE(file["asset_status"].get<std::string>(), "done");
        const Discovered got = discover(QString::fromStdString(file["local_path"].get<std::string>()));
        QVERIFY(got.ok);
        QCOMPARE(got.videoCaps, QStringLiteral("video/x-h264"));
        QCOMPARE(got.audioCaps, QStringLiteral("audio/mpeg"));
        QCOMPARE(QSize(got.width, got.height), QSize(1280, 720));
        // The peer's fetched file must have the same bytes as the sent final file, so what arrives
        // is the compressed copy and not the source.
        QCOMPARE(contents(QString::fromStdString(file["local_path"].get<std::string>())),
            contents(sent.finalPath));
        Q_UNUSED(asset);
    }

    // Small enough at a modest bit rate: the peer gets the very bytes of the source.
    void smallVideoGoesAsItIs()
    {
        const QString source = _core.dir("cache") + QStringLiteral("/../small.mp4");
        QVERIFY(make(source, 640, 360, 2, true, 400).isEmpty());
        const FileServiceVideo::VideoSent sent = send(source);
        QVERIFY2(sent.sent, qPrintable(sent.failure));
        const Json arrived = _peer.run("wait-asset 10000");
        QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
        // Without compression the peer's file must equal the source byte for byte.
        QCOMPARE(contents(QString::fromStdString(arrived["assets"][0]["local_path"].get<std::string>())),
            contents(source));
        const Json part = videoPart(storedMessage(sent.clientMessageId));
        QCOMPARE(part["width"].get<int>(), 640);
    }

    // A video dropped on the conversation goes through the pipeline, beside a file of the same
    // drop that goes as a file.
    void droppedVideoTakesThePipeline()
    {
        const QString video = _core.dir("cache") + QStringLiteral("/../dropped.mp4");
        QVERIFY(make(video, 640, 360, 1, true, 400).isEmpty());
        const QString note = _core.dir("cache") + QStringLiteral("/../note.txt");
        {
            QFile f(note);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a note");
        }
        PrivateChatPageState chat;
        chat.setPage(_core.page());
        chat.setChatId(_peer.userId());
        chat.setTitle(_peer.nickname());
        QSignalSpy entered(&chat, &ConversationController::enterFinished);
        chat.start();
        QVERIFY(entered.wait(ConversationCore::eventWait));
        // The page must be entered and ready before the drop, since the drop sends through this
        // chat state.
        QVERIFY(QTest::qWaitFor([&] { return chat.ready(); }, ConversationCore::eventWait));
        // Counts the conversation's video messages that have reached sent status, which tells the
        // video's message apart from the note's.
        const auto sentVideos = [&] {
            int videos = 0;
            for (const Json &m : _core.storedMessages(_peer.userId()))
                if (m["content_type"] == "video" && m["status"] == "sent")
                    ++videos;
            return videos;
        };
        const int before = int(_core.storedMessages(_peer.userId()).size());
        const int videosBefore = sentVideos();

        FileDropTargetState drop;
        drop.setChatState(&chat);
        QSignalSpy done(&drop, &FileDropTargetState::dropFinished);
        drop.dropped({QUrl::fromLocalFile(video), QUrl::fromLocalFile(note)});
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QStringList kinds;
        // dropFinished carries the drop's requests in order, so the video comes first and the note
        // follows as a plain file.
        for (const StartSendChatAssetReq &r : done.at(0).at(0).value<QList<StartSendChatAssetReq>>())
            kinds << r.contentType;
        QCOMPARE(kinds, (QStringList {QStringLiteral("video"), QStringLiteral("file")}));

        // Two new stored messages must appear, exactly one of them a sent video.
        QTRY_VERIFY_WITH_TIMEOUT(int(_core.storedMessages(_peer.userId()).size()) == before + 2
                && sentVideos() == videosBefore + 1,
            20000);
    }

    // Nothing readable as a video: a toast says why and no message is made.
    void fileWithoutVideoMakesNoMessage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("corrupt") << "corrupt";
        QTest::newRow("sound only") << "sound";
    }
    void fileWithoutVideoMakesNoMessage()
    {
        QFETCH(QString, kind);
        const QString path = _core.dir("cache") + QStringLiteral("/../bad_%1.mp4").arg(kind);
        if (kind == QLatin1String("sound")) {
            QVERIFY(makeAudioOnly(path, 1).isEmpty());
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The corrupt row writes a hand-made file instead of a generated clip.
            f.write(QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(50000, '\x11'));
        }
        const int messages = int(_core.storedMessages(_peer.userId()).size());
        const FileServiceVideo::VideoSent sent = send(path);
        QVERIFY(!sent.sent);
        // No message is made, so there is no client message id, and the failure text differs
        // between a file with sound but no picture and one that cannot be read.
        QVERIFY(sent.clientMessageId.isEmpty());
        const AppLocalizations &tr = L10n::instance().tr();
        QCOMPARE(sent.failure, kind == QLatin1String("sound") ? tr.videoHasNoPicture() : tr.videoUnreadable());
        QTRY_COMPARE(ConversationCore::toast(), sent.failure);
        QCOMPARE(int(_core.storedMessages(_peer.userId()).size()), messages);
    }

    // Cancelled while it compresses: the message ends failed as cancelled, the core's copy and
    // the partial file are gone, and the peer gets nothing.
    void cancelledSendLeavesNothingBehind()
    {
        const QString source = _core.dir("cache") + QStringLiteral("/../long.mp4");
        // A long 1920 x 1080 clip, so the compression can be caught and cancelled while it runs.
        QVERIFY(make(source, 1920, 1080, 20, true, 6000, 2).isEmpty());
        VideoCompressor &compressor = VideoCompressor::instance();
        QString key;
        // The compressor's job key is the client message id, which is why storedMessage is looked
        // up with it below.
        connect(&compressor, &VideoCompressor::jobStarted, this, [&](const QString &k) { key = k; });
        std::optional<FileServiceVideo::VideoSent> sent;
        auto task = sendInto(_core.page(), _peer.userId(), source, &sent);
        // Waiting for progress above 2% makes the cancel land in the middle of the work rather
        // than before it starts.
        QTRY_VERIFY_WITH_TIMEOUT(!key.isEmpty() && compressor.progress(key) > 0.02, 20000);
        const Json compressing = storedMessage(key);
        QCOMPARE(compressing["asset_status"].get<std::string>(), "compressing");
        const QString asset = QString::fromStdString(compressing["asset_file_id"].get<std::string>());
        QVERIFY(compressor.cancel(key));
        QTRY_VERIFY_WITH_TIMEOUT(sent.has_value(), 10000);
        // The lambda holds key by reference, so it is disconnected before key goes out of scope.
        disconnect(&compressor, nullptr, this, nullptr);
        QVERIFY(sent->cancelled);
        QVERIFY(!sent->sent);
        const Json failed = storedMessage(key);
        QCOMPARE(failed["status"].get<std::string>(), "failed");
        QCOMPARE(failed["asset_status"].get<std::string>(), "failed");
        QCOMPARE(QString::fromStdString(Json::parse(failed["metadata"].get<std::string>())["asset"]["failed_err"].get<std::string>()),
            L10n::instance().tr().videoSendCancelled());
        QCOMPARE(filesIn(outDir()), QStringList());
        const QString userFiles = _core.dir("support") + QStringLiteral("/prod/users/") + _core.me + QStringLiteral("/files/");
        // The core's copy of the asset sits under the user's files, in folders named by the id's
        // first two and next two characters; after the cancel it must be gone.
        QVERIFY(!QFile::exists(userFiles + asset.left(2) + "/" + asset.mid(2, 2) + "/" + asset));
        const Json peerVideos = _peer.run("videos " + _core.me);
        // The peer must have received no video carrying the cancelled message's id.
        for (const Json &v : peerVideos["videos"])
            QVERIFY(v["client_message_id"] != key.toStdString());
    }

    // The encoder is missing: the message ends failed with that reason, and the user is told.
    void missingEncoderFailsTheMessage()
    {
        VideoCompressor::Settings s = _defaults;
        s.videoEncoder = QStringLiteral("no_such_h264_encoder");
        VideoCompressor::instance().setSettings(s);
        const QString source = _core.dir("cache") + QStringLiteral("/../wide2.mp4");
        QVERIFY(make(source, 1600, 900, 1).isEmpty());
        const FileServiceVideo::VideoSent sent = send(source);
        QVERIFY(!sent.sent);
        // Unlike an unreadable file, a missing encoder fails after the message exists, so the id
        // is set and the stored message carries the failure as failed_err.
        QVERIFY(!sent.clientMessageId.isEmpty());
        QCOMPARE(sent.failure, L10n::instance().tr().videoEncoderMissing(QStringLiteral("no_such_h264_encoder")));
        QTRY_COMPARE(ConversationCore::toast(), sent.failure);
        const Json failed = storedMessage(sent.clientMessageId);
        QCOMPARE(failed["status"].get<std::string>(), "failed");
        QCOMPARE(QString::fromStdString(Json::parse(failed["metadata"].get<std::string>())["asset"]["failed_err"].get<std::string>()),
            sent.failure);
        QCOMPARE(filesIn(outDir()), QStringList());
    }
};

QUILLMERE_TEST(VideoSendTest)
#include "tst_video_send.moc"
