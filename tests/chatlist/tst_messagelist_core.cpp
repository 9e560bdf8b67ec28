#include "LocalCoreClient.h"
#include "chatlist/ConversationListModel.h"
#include "chatlist/FirstConversationLoad.h"
#include "chatlist/MessageListPageState.h"
#include "models/Global.h"
#include "libso/KVStore.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestRegistry.h"

// The conversation list over the local core: its reloads after conversationUpdate read the
// core's answer on a worker thread, one at a time, and the newest list is what shows.
class MessageListCoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    std::unique_ptr<NativeHandler> core;

    static QString createGroup(const QString &name)
    {
        Json params = Json::object();
        params["group_name"] = name.toStdString();
        params["group_avatar"] = "";
        params["description"] = "";
        params["invited_members"] = Json::array();
        const Json created = handler().callFunc(
            nameOf(M::Groups::create), QString::fromStdString(params.dump()));
        if (created.value("code", -1) != 0)
            return {};
        return QString::fromStdString(created["data"]["local_group_id"].get<std::string>());
    }

    static QStringList shownNames(const ConversationListModel &model)
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), ConversationListModel::NameRole).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        const QString failed = signInLocalCore(core, root, QStringLiteral("Ada"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase() { setHandler(nullptr); }

    void updatesAreReadOffTheInterfaceThread()
    {
        MessageListPageState s;
        QVERIFY(s.reloadOffThread());
        const int before = s.model()->count();
        QSignalSpy applied(&s, &MessageListPageState::conversationsApplied);

        // Three groups at once: every one shows, whatever the events' timing.
        QStringList ids;
        for (const char *name : {"Alpine", "Birders", "Cyclists"}) {
            ids << createGroup(QString::fromLatin1(name));
            QVERIFY(!ids.last().isEmpty());
        }
        QTRY_COMPARE(s.model()->count(), before + 3);
        for (const char *name : {"Alpine", "Birders", "Cyclists"})
            QVERIFY(shownNames(*s.model()).contains(QString::fromLatin1(name)));
        QVERIFY(!applied.isEmpty());

        // A flag written elsewhere shows with the next reload.
        QVERIFY(QCoro::waitFor(KVStore::setConversationPinned(ids.first(), true)).code == 0);
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QTRY_VERIFY(s.isPinned(ids.first()));
        QTRY_COMPARE(shownNames(*s.model()).first(), QStringLiteral("Alpine"));
    }
};

// A handler that may be called from any thread, whose list answer on a worker thread waits
// until the test lets it go: the order of a worker's reload and a load made here is the test's.
class GatedListHandler : public Handler
{
public:
    QSemaphore workerEntered;
    QSemaphore release;
    QMutex mutex;
    Json mainList = Json::array();
    Json workerList = Json::array();

    Json callFunc(const CoreText &method, const CoreText &) override
    {
        const bool onWorker = QThread::currentThread() != qApp->thread();
        if (std::string_view(method.data()) == M::Conversations::list.name) {
            if (onWorker) {
                workerEntered.release();
                release.acquire();
            }
            const QMutexLocker lock(&mutex);
            return Json {{"code", 0}, {"message", ""}, {"data", onWorker ? workerList : mainList}};
        }
        return Json {{"code", 0}, {"message", ""}, {"data", Json::object()}};
    }
    void callFuncNoResp(const CoreText &, const CoreText &) override { }
    std::string callFuncAsync(const CoreText &, const CoreText &) override { return "req"; }
    std::string callFuncComplexAsync(const CoreText &, const CoreText &, QByteArrayView) override
    {
        return "req";
    }
    Json initPublic() override { return Json::object(); }
    bool initLib(const QString &) override { return true; }
    RespData<QString> registerAndInit(const std::map<QString, QString> &) override { return {}; }
};

Json listEntry(const char *id, qint64 time)
{
    return Json {{"chat_id", id}, {"conversation_type", "P"}, {"display_name", id},
        {"display_avatar", ""}, {"last_message", "hi"}, {"unread_count", 0}, {"is_deleted", 0},
        {"update_time", time}, {"last_message_time", time}};
}

class MessageListWorkerOrderTest : public QObject
{
    Q_OBJECT
    GatedListHandler gated;

    static QStringList ids(const ConversationListModel &model)
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), ConversationListModel::ChatIdRole).toString();
        return out;
    }

private slots:
    void init()
    {
        // What an earlier test's cleanup let go is not this test's.
        gated.release.tryAcquire(gated.release.available());
        gated.workerEntered.tryAcquire(gated.workerEntered.available());
        setHandler(&gated);
    }
    void cleanup()
    {
        // A worker still held (a failed check) is let go before the program ends.
        gated.release.release(8);
        FirstConversationLoad::drop();
        QThreadPool::globalInstance()->waitForDone(5000);
        setHandler(nullptr);
        Global::currentUserId.clear();
    }

    // The first load begun on a worker before the list exists is the list's first rows: the
    // state reads nothing itself. Made outside QML, it takes the load once the event loop
    // turns, loading until then.
    void aFirstLoadBegunEarlierGivesTheFirstRows()
    {
        gated.workerList = Json::array({listEntry("w1", 200), listEntry("w2", 100)});
        gated.mainList = Json::array({listEntry("here", 300)});
        FirstConversationLoad::begin(true);
        QVERIFY(FirstConversationLoad::pending());
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        gated.release.release();
        MessageListPageState s;
        QVERIFY(s.loading());
        QTRY_COMPARE(ids(*s.model()), QStringList({"w1", "w2"}));
        QVERIFY(!s.loading());
        QVERIFY(!FirstConversationLoad::pending());
        // Taken once: the next list reads its own.
        MessageListPageState next;
        QCOMPARE(ids(*next.model()), QStringList({"here"}));
    }

    // Made by QML, the state takes the load when its screen is complete: the screen comes out
    // of its creation with the worker's rows, read nowhere else.
    void aListMadeByQmlHasTheFirstLoadWhenComplete()
    {
        gated.workerList = Json::array({listEntry("w1", 200), listEntry("w2", 100)});
        gated.mainList = Json::array({listEntry("here", 300)});
        FirstConversationLoad::begin(true);
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        gated.release.release();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quillmere\n"
                          "Item { property alias state: listState; MessageListPageState { id: listState } }",
            QUrl());
        const std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        auto *state = qvariant_cast<MessageListPageState *>(screen->property("state"));
        QVERIFY(state);
        QCOMPARE(ids(*state->model()), QStringList({"w1", "w2"}));
        QVERIFY(!state->loading());
        QVERIFY(!FirstConversationLoad::pending());
    }

    // A change to the list while the first load runs is never lost: the list shows what is
    // read after it, whether the change arrives before the list exists or is delivered just
    // after (published before the list listened).
    void aChangeDuringTheFirstLoadShowsInTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addRow("conversationUpdate delivered before the list") << "update";
        QTest::addRow("language changed before the list") << "language";
        QTest::addRow("flag written before the list") << "flag";
        QTest::addRow("conversationUpdate delivered after the list was made") << "late update";
        QTest::addRow("another account signed in") << "account";
    }
    void aChangeDuringTheFirstLoadShowsInTheList()
    {
        QFETCH(QString, change);
        Global::currentUserId = QStringLiteral("first");
        gated.workerList = Json::array({listEntry("old", 100)});
        gated.mainList = Json::array({listEntry("new", 300), listEntry("old", 100)});
        FirstConversationLoad::begin(true);
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        if (change == QLatin1String("update") || change == QLatin1String("late update"))
            emitGlobalEvent(GlobalEventType::conversationUpdate);
        else if (change == QLatin1String("language"))
            emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
        else if (change == QLatin1String("flag"))
            emit ConversationFlagEvents::instance().pinnedChanged(QStringLiteral("old"), true);
        else if (change == QLatin1String("account"))
            Global::currentUserId = QStringLiteral("second");
        if (change != QLatin1String("late update"))
            QCoreApplication::processEvents();
        gated.release.release();
        MessageListPageState s;
        QTRY_COMPARE(ids(*s.model()), QStringList({"new", "old"}));
    }

    // A load made here while a worker reads is newer: the worker's answer is dropped. Events
    // during a worker's reload give one more reload after it, not one each.
    void aLoadHereWinsOverAnOlderWorkerAnswer()
    {
        gated.mainList = Json::array({listEntry("a", 100)});
        MessageListPageState s;
        s.setReloadOffThread(true);
        QCOMPARE(ids(*s.model()), QStringList({"a"}));
        QSignalSpy applied(&s, &MessageListPageState::conversationsApplied);

        gated.workerList = Json::array({listEntry("a", 100), listEntry("old", 50)});
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QCoreApplication::processEvents();
        gated.mainList = Json::array({listEntry("new", 300), listEntry("a", 100)});
        s.loadConversations();
        QCOMPARE(ids(*s.model()), QStringList({"new", "a"}));
        applied.clear();

        {
            const QMutexLocker lock(&gated.mutex);
            gated.workerList = Json::array({listEntry("new", 300), listEntry("a", 100), listEntry("next", 200)});
        }
        gated.release.release();
        // The events during the reload: one more reload, which reads the newest list.
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        gated.release.release();
        QTRY_COMPARE(ids(*s.model()), QStringList({"new", "next", "a"}));
        QCOMPARE(applied.size(), 1);
        QTest::qWait(50); // no further reload starts afterwards
        QVERIFY2(!gated.workerEntered.tryAcquire(1, 0), "no third reload");
    }

    // The worker plans the model's apply with the flags and rows of when it began. A flag
    // that changes while it reads, and rows that changed since, are not overwritten by
    // that plan: what shows is the worker's list with the newest flags.
    void aFlagSetDuringAWorkersReadShowsWithItsList_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addRow("pinned during the read") << true;
        QTest::addRow("unpinned during the read") << false;
    }
    void aFlagSetDuringAWorkersReadShowsWithItsList()
    {
        QFETCH(bool, pinned);
        gated.mainList = Json::array({listEntry("a", 300), listEntry("b", 200)});
        MessageListPageState s;
        s.setReloadOffThread(true);
        // "b" starts with the other state of its flag.
        emit ConversationFlagEvents::instance().pinnedChanged(QStringLiteral("b"), !pinned);
        QCOMPARE(s.isPinned(QStringLiteral("b")), !pinned);

        gated.workerList
            = Json::array({listEntry("a", 300), listEntry("b", 200), listEntry("c", 100)});
        QSignalSpy applied(&s, &MessageListPageState::conversationsApplied);
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QTRY_VERIFY(gated.workerEntered.available() > 0);
        gated.workerEntered.acquire();
        emit ConversationFlagEvents::instance().pinnedChanged(QStringLiteral("b"), pinned);
        QVERIFY(applied.isEmpty());
        gated.release.release();
        QTRY_COMPARE(applied.size(), 1);
        QCOMPARE(ids(*s.model()),
            pinned ? QStringList({"b", "a", "c"}) : QStringList({"a", "b", "c"}));
        const QModelIndex b = s.model()->index(int(ids(*s.model()).indexOf("b")));
        QCOMPARE(s.model()->data(b, ConversationListModel::PinnedRole).toBool(), pinned);
    }
};

QUILLMERE_TEST(MessageListCoreTest)
QUILLMERE_TEST(MessageListWorkerOrderTest)
#include "tst_messagelist_core.moc"
