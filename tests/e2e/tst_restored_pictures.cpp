// A backup with pictures, restored into a fresh application-support directory: the conversation
// draws every picture again through its view, the one this user sent and the one received, and
// no bubble shows a failure caption.

#include "PageTestSupport.h"
#include "PeerProcess.h"
#include "QuickItems.h"

#include "models/Global.h"
#include "libso/NativeHandler.h"
#include "services/AssetService.h"
#include "models/User.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "LocalCoreClient.h"
#include "TestRegistry.h"

namespace {

// Limit in milliseconds for every wait on the peer, the core and the QML page.
constexpr int kWait = 15000;

// Returns an empty QString when the key is missing or not a string. Comparisons against "image" or
// "done" then just fail instead of throwing.
QString textOf(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

// Depth-first walk that lists the item itself before its children. It keeps each visible item
// whose objectName matches.
QList<QQuickItem *> shownNamed(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (item->objectName() == name && item->isVisible())
        out << item;
    for (QQuickItem *child : item->childItems())
        out << shownNamed(child, name);
    return out;
}

} // namespace

class TestRestoredPictures : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Owned here. cleanupTestCase clears the handler before destroying it.
    std::unique_ptr<NativeHandler> core;
    QString me;
    PeerProcess ren;
    QQmlApplicationEngine *engine = nullptr;

    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // Null parameters are sent as an empty QString; anything else is sent as dumped JSON.
    Json coreCall(const char *method, const Json &params = nullptr)
    {
        return handler().callFunc(QString::fromLatin1(method),
            params.is_null() ? QString() : QString::fromStdString(params.dump()));
    }

    // The pictures of the conversation with Ren as this side stores them, by content type.
    Json storedPictures()
    {
        Json out = Json::array();
        // Only the first 50 history entries are read, which is enough for the two pictures of this
        // test.
        const Json page = coreCall(M::History::page.name,
            Json {{"chat_id", ren.userId().toStdString()}, {"limit", 50}});
        for (const Json &m : page.value("data", Json::array()))
            if (textOf(m, "content_type") == QLatin1String("image"))
                out.push_back(m);
        return out;
    }

    static bool writePicture(const QString &path, const QColor &colour)
    {
        // A 60×40 solid colour. QImage::save picks PNG from the ".png" suffix.
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colour);
        return image.save(path);
    }

private slots:
    void initTestCase()
    {
        // Signs in "Aiko" and creates the "ren", "pick" and "restored" directories. An empty
        // string means success.
        const QString failed
            = signInLocalCore(core, root, QStringLiteral("Aiko"), {"ren", "pick", "restored"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Kept so the identity after the restore can be compared with the one before it.
        me = Global::currentUserId;
        QVERIFY2(
            ren.start(dir("ren"), dir("network"), QStringLiteral("Ren")), qPrintable(ren.error()));
        const Json sent = ren.run(QStringLiteral("add %1 hi").arg(me));
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        // Polls until Ren's identifier appears anywhere in Aiko's friend requests.
        QTRY_VERIFY_WITH_TIMEOUT(
            coreCall(M::Contacts::friendRequests.name).dump().find(ren.userIdUtf8()) != std::string::npos,
            kWait);
        QVERIFY(handler().callFunc(nameOf(M::Contacts::acceptFriend), ren.userId()).value("code", -1)
            == 0);
        // The peer waits kWait for the acceptance. The extra 2000 ms lets its own answer arrive
        // before run() gives up, and a reply containing "timeout" fails the test.
        QVERIFY(!ren.run(QStringLiteral("wait friendRequestAccept %1").arg(kWait), kWait + 2000)
                     .contains("timeout"));
        // The style must be set before the engine loads any QML.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine = new QQmlApplicationEngine(this);
    }

    void cleanupTestCase()
    {
        // Stops the peer, deletes the engine, clears the handler and only then destroys the core.
        ren.stop();
        delete engine;
        engine = nullptr;
        setHandler(nullptr);
        core.reset();
    }

    void restoredConversationDrawsItsPictures()
    {
        // One picture sent, one received, both stored with their files.
        const QString mine = dir("pick") + "/sent.png";
        const QString theirs = dir("pick") + "/received.png";
        // Red for the sent picture and blue for the received one, both written in "pick".
        QVERIFY(writePicture(mine, Qt::red));
        QVERIFY(writePicture(theirs, Qt::blue));
        const Json sent = coreCall(M::Chat::sendAsset.name,
            Json {{"chat_id", ren.userId().toStdString()}, {"conv_type", "P"},
                {"file_path", mine.toStdString()}, {"content_type", "image"}});
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        QVERIFY(ren.run(QStringLiteral("send-file %1 %2").arg(me, theirs)).value("code", -1) == 0);
        // Waits until both pictures are stored and each asset_status is "done", so the backup
        // finds their files.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Json pictures = storedPictures();
                return pictures.size() == 2
                    && std::all_of(pictures.begin(), pictures.end(),
                        [](const Json &m) { return textOf(m, "asset_status") == "done"; });
            }(),
            kWait);

        // Backed up with the attachments; this device's data goes; restored elsewhere.
        const std::string phrase = coreCall(M::Backup::mnemonic.name)["data"].value("mnemonic", "");
        const QString file = dir("pick") + "/ravolo_backup_20250101_120000.rva";
        // include_attachments is true, so the picture files go into the backup along with the
        // messages.
        const Json backedUp = coreCall(M::Backup::backupAccount.name,
            Json {{"output_path", file.toStdString()}, {"password", "pw"}, {"hint", ""},
                {"mnemonic", phrase}, {"include_attachments", true}});
        QVERIFY2(backedUp.value("code", -1) == 0, backedUp.dump().c_str());
        // Removes this device's data, so the page can draw only from what the restore brings back.
        QVERIFY(coreCall(M::System::nukeLocalData.name).value("code", -1) == 0);
        const QString fresh = dir("restored");
        const Json restored = coreCall(M::Backup::restore.name,
            Json {{"mnemonic", phrase}, {"password", "pw"}, {"backup_file", file.toStdString()},
                {"app_support_dir", fresh.toStdString()},
                {"app_cache_dir", (fresh + "/cache").toStdString()}, {"is_debug", false}});
        QVERIFY2(restored.value("code", -1) == 0, restored.dump().c_str());
        // The environment, Global::appSupportDir and the identity all point at the fresh
        // directory. The check on AssetService::userDirectory confirms that assets resolve there.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", fresh.toUtf8());
        qputenv("QUILLMERE_APP_CACHE_DIR", (fresh + "/cache").toUtf8());
        Global::appSupportDir = fresh;
        QVERIFY(handler().initLib(
            QString::fromStdString(restored["data"].value("identity_json", ""))));
        const RespData<User> current
            = handler().callFuncResp<User>(nameOf(M::Account::currentUser), QString(), User::fromJson);
        QVERIFY(current.hasData());
        Global::setCurrentUser(*current.data);
        QCOMPARE(Global::currentUserId, me);
        QVERIFY(AssetService::userDirectory().startsWith(fresh));

        // The conversation, as the user opens it.
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 480; height: 900
                StackView {
                    objectName: "rootStack"; anchors.fill: parent
                    initialItem: PrivateChatPage { chatId: "%1"; title: "Ren" }
                }
            })").arg(ren.userId());
        engine->loadData(qml.toUtf8());
        // The window just loaded is the last root object of the engine.
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QQuickItem *content = window->contentItem();
        // Both bubbles, sent and received, must be shown before each is checked.
        QTRY_COMPARE_WITH_TIMEOUT(shownNamed(content, QStringLiteral("bubbleImage")).size(), 2, kWait);
        for (QQuickItem *bubble : shownNamed(content, QStringLiteral("bubbleImage"))) {
            QQuickItem *picture = nullptr;
            // If several pictures match inside one bubble, the last one found is checked.
            for (QQuickItem *item : shownNamed(bubble, QStringLiteral("bubblePicture")))
                picture = item;
            QVERIFY(picture);
            QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1 /* Image.Ready */, kWait);
            QCOMPARE(bubble->property("mode").toString(), QStringLiteral("picture"));
            // A shown imageCaption would be the failure caption, so none may be visible.
            QVERIFY(shownNamed(bubble, QStringLiteral("imageCaption")).isEmpty());
        }
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("restored-pictures"));
        delete window;
    }
};

QUILLMERE_TEST(TestRestoredPictures)
#include "tst_restored_pictures.moc"
