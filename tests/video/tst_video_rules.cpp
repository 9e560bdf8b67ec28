// The video pipeline's rules on their own: when a video is compressed, the size the sent file is
// reported with, the compressed picture size, the bubble's box and the request's keys.

#include "TestRegistry.h"
#include "media/video/FileServiceVideo.h"
#include "services/FileService.h"
#include "media/video/AssetVideoWidgetState.h"
#include "media/video/ChatVideoReq.h"
#include "media/video/VideoCompressor.h"

#include <QtTest>

class VideoRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // With every row at 60000 ms, the two boundary rows put the limit for a 1280-wide minute
    // between 13824000 and 13824001 bytes, so 20000000 compresses and 10000000 does not; a width
    // over 1280 compresses even at 5000000 bytes, and a zero size or a zero duration always
    // compresses because no rate can be judged from it.
    void compressionIsNeeded_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compress");
        QTest::newRow("wider than 1280") << qint64(5000000) << 60000.0 << 1920 << true;
        QTest::newRow("bit rate above the cap") << qint64(20000000) << 60000.0 << 1280 << true;
        QTest::newRow("portrait, modest") << qint64(10000000) << 60000.0 << 720 << false;
        QTest::newRow("exactly at the cap") << qint64(13824000) << 60000.0 << 1280 << false;
        QTest::newRow("one byte over the cap") << qint64(13824001) << 60000.0 << 1280 << true;
        QTest::newRow("no size") << qint64(0) << 60000.0 << 640 << true;
        QTest::newRow("no duration") << qint64(1000) << 0.0 << 640 << true;
    }
    void compressionIsNeeded()
    {
        QFETCH(qint64, size);
        QFETCH(double, durationMs);
        QFETCH(int, width);
        QTEST(FileServiceVideo::needCompressFor(size, durationMs, width), "compress");
    }

    // The reported size is turned to match the source: a portrait source with a 1280 x 720 file
    // reports 720 x 1280, a landscape source with a 720 x 1280 file reports 1280 x 720, a file
    // already in the source's orientation keeps its size, and 0 x 0 stays 0 x 0.
    void sentSizeFollowsTheSourcesOrientation_data()
    {
        QTest::addColumn<bool>("sourcePortrait");
        QTest::addColumn<QSize>("reported");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("portrait source, landscape file") << true << QSize(1280, 720) << QSize(720, 1280);
        QTest::newRow("portrait source, portrait file") << true << QSize(720, 1280) << QSize(720, 1280);
        QTest::newRow("landscape source, portrait file") << false << QSize(720, 1280) << QSize(1280, 720);
        QTest::newRow("landscape source, landscape file") << false << QSize(1280, 720) << QSize(1280, 720);
        QTest::newRow("unknown size") << true << QSize(0, 0) << QSize(0, 0);
    }
    void sentSizeFollowsTheSourcesOrientation()
    {
        QFETCH(bool, sourcePortrait);
        QFETCH(QSize, reported);
        QTEST(FileServiceVideo::reportedVideoSize(sourcePortrait, reported.width(), reported.height()),
            "expected");
    }

    // The longer side is brought to at most 1280 and both sides to even numbers: 1920 x 1080
    // becomes 1280 x 720, 1921 x 1081 also 1280 x 720, 321 x 241 only drops to 320 x 240, and 0 x
    // 0 gives an invalid QSize.
    void compressedPictureSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("output");
        QTest::newRow("1080p") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("portrait 1080p") << QSize(1080, 1920) << QSize(720, 1280);
        QTest::newRow("small stays") << QSize(640, 360) << QSize(640, 360);
        QTest::newRow("odd sides become even") << QSize(1921, 1081) << QSize(1280, 720);
        QTest::newRow("odd small") << QSize(321, 241) << QSize(320, 240);
        QTest::newRow("no size") << QSize(0, 0) << QSize();
    }
    void compressedPictureSize()
    {
        QFETCH(QSize, source);
        QTEST(VideoCompressor::outputSize(source.width(), source.height(), 1280), "output");
    }

    // With a limit of 300 wide and 480 tall the box is always portrait: 1920 x 1080 and its turned
    // form both fit as 270 x 480, 400 x 300 is handled as 300 x 400, a square is held to 300 x
    // 300, and an unknown size falls back to 270 x 480.
    void bubbleBoxIsNeverWiderThanTall_data()
    {
        QTest::addColumn<QSize>("video");
        QTest::addColumn<QSizeF>("box");
        QTest::newRow("1080p") << QSize(1920, 1080) << QSizeF(270, 480);
        QTest::newRow("portrait") << QSize(1080, 1920) << QSizeF(270, 480);
        QTest::newRow("square") << QSize(500, 500) << QSizeF(300, 300);
        QTest::newRow("no size") << QSize(0, 0) << QSizeF(270, 480);
        QTest::newRow("nearly square") << QSize(400, 300) << QSizeF(300, 400);
    }
    void bubbleBoxIsNeverWiderThanTall()
    {
        QFETCH(QSize, video);
        QFETCH(QSizeF, box);
        const QSizeF got = AssetVideoWidgetState::boxFor(video.width(), video.height(), 300, 480);
        // The box comes from floating-point scaling, so each side is compared within 0.01 and the
        // failure message prints the size that was got.
        QVERIFY2(qAbs(got.width() - box.width()) < 0.01 && qAbs(got.height() - box.height()) < 0.01,
            qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
    }

    void initRequestKeysInOrder()
    {
        ChatVideoReq r;
        r.convType = QStringLiteral("G");
        r.chatId = QStringLiteral("g1");
        r.filePath = QStringLiteral("/v/a.mp4");
        r.duration = 1234;
        r.width = 640;
        r.height = 360;
        // The dump is compared as one string, so both the key names and their order in the JSON
        // are checked.
        QCOMPARE(QString::fromStdString(r.toJson().dump()),
            QStringLiteral(R"({"conv_type":"G","chat_id":"g1","file_path":"/v/a.mp4","duration":1234,"width":640,"height":360})"));
        const Json answer = Json::parse(R"({"sender_id":"u1","client_message_id":"c1","video_asset_local_path":"/f/x"})");
        const ChatVideoPlaceholderResult p = ChatVideoPlaceholderResult::fromJson(answer);
        QCOMPARE(p.videoAssetLocalPath, QStringLiteral("/f/x"));
        // fromJson and toJson must round-trip the answer unchanged, and a JSON array in place of
        // an object must throw RecordError.
        QCOMPARE(p.toJson(), answer);
        QVERIFY_THROWS_EXCEPTION(RecordError, ChatVideoPlaceholderResult::fromJson(Json::array()));
    }
};

QUILLMERE_TEST(VideoRulesTest)
#include "tst_video_rules.moc"
