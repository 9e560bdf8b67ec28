// Storage faults as the user sees them, against the local core with a quillmere-peer friend. The
// core's test entry makes the disk under a folder full. A text sent while the device's disk is
// full is answered with the disk's reason, the composer keeps it, and the connection pill of the
// conversation list says Storage, not a network fault; while the network directory refuses
// writes, the pill says Failed. Both turn Connected again once writes work, and the kept text
// then goes.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "conversation/PrivateChatPageState.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <dlfcn.h>

#include "TestRegistry.h"

namespace {

constexpr int kWait = 10000;

// The word of the connection pill on show (the one fading out beside it has its own).
QString pillWord(QQuickWindow *window)
{
    QQuickItem *pill = anywhere(window, "connectionPill");
    QQuickItem *label = pill ? PageTest::findItem(pill, QStringLiteral("connectionLabel")) : nullptr;
    return label ? label->property("text").toString() : QStringLiteral("<no pill>");
}

} // namespace

class StorageFaultViews : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    void (*fillDisk)(const char *) = nullptr;
    QQuickWindow *list = nullptr;
    QQuickWindow *chat = nullptr;

    QQuickWindow *openWindow(const QString &page)
    {
        const qsizetype before = env.engine->rootObjects().size();
        env.engine->loadData(pageWindowQml(page, 480, 760));
        if (env.engine->rootObjects().size() == before)
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    PrivateChatPageState *chatState() const
    {
        return chat->findChild<PrivateChatPageState *>(QStringLiteral("privateChatState"));
    }
    // Types text into the composer and presses Return, as a user sends it.
    void typeAndSend(const QString &text)
    {
        QQuickItem *input = anywhere(chat, "composerInput");
        QVERIFY(input);
        input->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(chat, c.toLatin1());
        QTRY_COMPARE(chatState()->composer()->text(), text);
        QTest::keyClick(chat, Qt::Key_Return);
    }
    QString pillTip() const
    {
        QObject *state = list->findChild<QObject *>(QStringLiteral("connectionStatusState"));
        return state ? state->property("tooltip").toString() : QString();
    }
    int sentWith(const QString &text)
    {
        int count = 0;
        for (const Json &m : env.storedMessages(ren.userId()))
            if (m.value("status", std::string()) == "sent"
                && m.value("content", std::string()).find(text.toStdString()) != std::string::npos)
                ++count;
        return count;
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        void *library = dlopen(buildPath(QUILLMERE_CORE_LIBRARY).c_str(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(library);
        fillDisk = reinterpret_cast<void (*)(const char *)>(dlsym(library, "QuillmereTestFillDisk"));
        QVERIFY(fillDisk);
        list = openWindow(QStringLiteral("MessageListPage {}"));
        QVERIFY(list);
        chat = openWindow(QStringLiteral("PrivateChatPage { chatId: \"%1\"; title: \"%2\" }")
                              .arg(ren.userId(), ren.nickname()));
        QVERIFY(chat);
        QTRY_VERIFY_WITH_TIMEOUT(chatState() && chatState()->ready(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pillWord(list), QStringLiteral("Connected"), kWait);
    }
    void init() { chatState()->composer()->setTextFromCode(QString()); }
    void cleanup()
    {
        if (fillDisk)
            fillDisk("");
    }
    void cleanupTestCase()
    {
        ren.stop();
        env.stop();
    }

    void fullDiskKeepsTheTextAndThePillSaysStorage()
    {
        const std::string userDir = env.dir("support").toStdString() + "/prod/users/"
            + env.me.toStdString();
        fillDisk(userDir.c_str());
        typeAndSend(QStringLiteral("keep me"));
        const QString full = L10n::instance().tr().diskFull();
        QTRY_COMPARE_WITH_TIMEOUT(ConversationCore::toast(), full, kWait);
        // The text stays for another try, and nothing was sent.
        QCOMPARE(chatState()->composer()->text(), QStringLiteral("keep me"));
        QCOMPARE(anywhere(chat, "composerInput")->property("text").toString(), QStringLiteral("keep me"));
        QCOMPARE(sentWith(QStringLiteral("keep me")), 0);
        PageTest::screenshot(chat, QStringLiteral("composer-disk-full"));
        // The pill tells the device's own data, with the reason.
        QTRY_COMPARE_WITH_TIMEOUT(pillWord(list), QStringLiteral("Storage"), kWait);
        QVERIFY2(pillTip().contains(full), qPrintable(pillTip()));
        PageTest::screenshotThemesAndJapanese(list, QStringLiteral("connection-storage"));

        fillDisk("");
        QTRY_COMPARE_WITH_TIMEOUT(pillWord(list), QStringLiteral("Connected"), kWait);
        anywhere(chat, "composerInput")->forceActiveFocus();
        QTest::keyClick(chat, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(chatState()->composer()->text(), QString(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(sentWith(QStringLiteral("keep me")), 1, kWait);
    }

    void networkRefusingWritesMakesThePillSayFailed()
    {
        fillDisk(env.dir("network").toUtf8().constData());
        typeAndSend(QStringLiteral("over the net"));
        QTRY_COMPARE_WITH_TIMEOUT(pillWord(list), QStringLiteral("Failed"), kWait);
        QVERIFY2(!pillTip().contains(L10n::instance().tr().diskFull()), qPrintable(pillTip()));
        PageTest::screenshotThemesAndJapanese(list, QStringLiteral("connection-network-refused"));
        fillDisk("");
        QTRY_COMPARE_WITH_TIMEOUT(pillWord(list), QStringLiteral("Connected"), kWait);
    }
};

QUILLMERE_TEST(StorageFaultViews)
#include "tst_storage_fault_views.moc"
