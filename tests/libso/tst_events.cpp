#include "common/GlobalEvent.h"

#include <QtTest>
#include "TestRegistry.h"

class TestEvents : public QObject
{
    Q_OBJECT
private slots:
    void namesAndIndexesAreFixed()
    {
        QCOMPARE(int(GlobalEventType::pushRightPanel) + 1, globalEventTypeCount);
        QCOMPARE(int(GlobalEventType::apiResponse), 28);
        QCOMPARE(int(GlobalEventType::callICE), 37);
        QCOMPARE(
            globalEventTypeName(GlobalEventType::chatMessageNew), QStringLiteral("chatMessageNew"));
        QCOMPARE(
            globalEventTypeText(GlobalEventType::error), QStringLiteral("GlobalEventType.error"));
        for (int i = 0; i < globalEventTypeCount; ++i) {
            const auto type = GlobalEventType(i);
            QCOMPARE(globalEventTypeFromName(globalEventTypeName(type)), std::optional(type));
        }
        QVERIFY(!globalEventTypeFromName(u"ChatMessageNew"));
    }

    void deliveryIsQueuedAndOrdered()
    {
        QList<int> seen;
        auto sub = listenGlobalEvents([&](const GlobalEvent &e) { seen << int(e.type); });
        emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("a"));
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QVERIFY(seen.isEmpty()); // not within the publisher's step
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen,
            (QList<int> {
                int(GlobalEventType::toastGeneral), int(GlobalEventType::conversationUpdate)}));
    }

    void noHistoryForLateSubscribers()
    {
        emitGlobalEvent(GlobalEventType::toastGeneral);
        int late = 0;
        auto sub = listenGlobalEvents([&](const GlobalEvent &) { ++late; });
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        QCOMPARE(late, 0);
    }

    void cancelledSubscriberGetsNothing()
    {
        int count = 0;
        auto sub = listenGlobalEvents([&](const GlobalEvent &) { ++count; });
        emitGlobalEvent(GlobalEventType::toastGeneral);
        sub.cancel();
        QVERIFY(!sub.isActive());
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        QCOMPARE(count, 0);
    }

    void subscriptionDiesWithItsOwner()
    {
        int count = 0;
        auto owner = std::make_unique<QObject>();
        auto sub = listenGlobalEvents(owner.get(), [&](const GlobalEvent &) { ++count; });
        emitGlobalEvent(GlobalEventType::toastGeneral);
        owner.reset();
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        QCOMPARE(count, 0);
        QVERIFY(!sub.isActive());
    }

    void failingSubscriberDoesNotStopOthers()
    {
        QStringList seen;
        auto bad = listenGlobalEvents([&](const GlobalEvent &) {
            seen << QStringLiteral("bad");
            throw std::runtime_error("boom");
        });
        auto good
            = listenGlobalEvents([&](const GlobalEvent &) { seen << QStringLiteral("good"); });
        emitGlobalEvent(GlobalEventType::toastGeneral);
        emitGlobalEvent(GlobalEventType::toastGeneral);
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen, (QStringList {"bad", "good", "bad", "good"}));
    }

    void subscriberMayCancelItselfDuringDelivery()
    {
        int count = 0;
        GlobalEventSubscription sub;
        sub = listenGlobalEvents([&](const GlobalEvent &) {
            ++count;
            sub.cancel();
        });
        emitGlobalEvent(GlobalEventType::toastGeneral);
        emitGlobalEvent(GlobalEventType::toastGeneral);
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        QCOMPARE(count, 1);
    }

    void eventWithoutDataHasNoData()
    {
        std::optional<GlobalEvent> got;
        auto sub = listenGlobalEvents([&](const GlobalEvent &e) { got = e; });
        emitGlobalEvent(GlobalEventType::appResumed);
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->type, GlobalEventType::appResumed);
        QVERIFY(!got->data.isValid());
    }
};

QUILLMERE_TEST(TestEvents)
#include "tst_events.moc"
