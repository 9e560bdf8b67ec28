// A peer whose nickname holds a right-to-left override accepts the user's friend request: the
// system line it leaves reads in the order it was written in the conversation list's preview
// and in the notification, against the local core with a quillmere-peer as the peer.

#include "LocalCoreClient.h"
#include "PageTestSupport.h"
#include "PeerProcess.h"
#include "QuickItems.h"

#include "libso/KVStore.h"
#include "libso/api/Contacts.h"
#include "platform/DesktopNotifier.h"
#include "services/AppLifecycle.h"
#include "services/NotificationService.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

namespace {

class KeptNotifications : public DesktopNotifier
{
public:
    QList<DesktopNotification> posted;
    QCoro::Task<bool> notify(DesktopNotification n) override
    {
        posted << n;
        co_return true;
    }
};

// "Mallory" and then, overridden to read right to left, "gnp.exe": shown raw, a line that
// names her reads "…Mallory" followed by the rest of the line backwards.
const QString malloryNick = QStringLiteral("Mallory") + QChar(0x202E) + QStringLiteral("gnp.exe");
const QString malloryShown
    = QChar(0x2068) + QStringLiteral("Mallorygnp.exe") + QChar(0x2069);

} // namespace

class SystemLinesPeerTest : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<NativeHandler> core;
    PeerProcess mallory;
    KeptNotifications notifications;
    PageTest::PageEngine pages;

    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        const QString failed = signInLocalCore(core, root, QStringLiteral("Carol"), {"mallory"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(mallory.start(dir("mallory"), dir("network"), malloryNick), qPrintable(mallory.error()));
        pages.start(this, core.get());
        NotificationService::setNotifier(&notifications);
        NotificationService::init();
    }
    void cleanupTestCase()
    {
        NotificationService::setNotifier(nullptr);
        AppLifecycle::instance().reset();
        pages.finish();
        mallory.stop();
        setHandler(nullptr);
    }

    void acceptanceLineReadsAsWritten()
    {
        // Away from the window: the line is also notified.
        AppLifecycle::instance().applicationStateChanged(Qt::ApplicationInactive);
        QQuickWindow *window = pages.loadPage(QStringLiteral("MessageListPage {}"), 420, 640);
        QVERIFY(window);

        Json request = Json::object();
        request["chat_id"] = mallory.userIdUtf8();
        request["message"] = "hi";
        const Json sent = handler().callFunc(nameOf(M::Contacts::addFriend), QString::fromStdString(request.dump()));
        QCOMPARE(sent.value("code", -1), 0);
        const Json heard = mallory.run("wait friendRequest 10000", 12000);
        QVERIFY2(!heard.contains("error") && !heard.contains("timeout"), heard.dump().c_str());
        const Json accepted = mallory.run("accept " + Global::currentUserId.toStdString());
        QVERIFY2(accepted.dump().find("\"code\":0") != std::string::npos, accepted.dump().c_str());

        // The core words the preview with the name as it came, the override in it.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(handler().callFunc(nameOf(M::Conversations::list), QString()).dump())
                .contains(QStringLiteral("accepted")),
            10000);

        const QString expected = malloryShown + QStringLiteral(" accepted Carol's friend request");
        QQuickItem *preview = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((preview = findVisible(window->contentItem(), QStringLiteral("lastMessage")))
                && preview->property("text").toString().contains(QStringLiteral("accepted")),
            10000);
        QCOMPARE(preview->property("text").toString(), expected);
        QVERIFY(!preview->property("text").toString().contains(QChar(0x202E)));
        QTRY_VERIFY_WITH_TIMEOUT(!notifications.posted.isEmpty(), 10000);
        QCOMPARE(notifications.posted.last().title, malloryShown);
        QCOMPARE(notifications.posted.last().body, expected);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("list-preview-system-line"));
        // Switched to Japanese as the language screen switches: the line is the Japanese one,
        // the name still as written.
        QCOMPARE(QCoro::waitFor(KVStorePublic::setLanguage(QStringLiteral("ja"))).code, 0);
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
        const auto english = qScopeGuard([] {
            QCoro::waitFor(KVStorePublic::setLanguage(std::nullopt));
            L10n::instance().setLocaleCode(QStringLiteral("en"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(!preview->property("text").toString().contains(QStringLiteral("accepted")), 10000);
        QVERIFY(preview->property("text").toString().contains(malloryShown));
        QVERIFY(!preview->property("text").toString().contains(QChar(0x202E)));
        delete window;
    }
};

QUILLMERE_TEST(SystemLinesPeerTest)
#include "tst_systemlines_peer.moc"
