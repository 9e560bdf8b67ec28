/*
 * Checks the global event bus: each GlobalEventType keeps a fixed index, and its name maps back to
 * the same type. The core's socket event table must match exactly the types that are not
 * client-only. emitGlobalEvent only queues an event, and subscribers added with listenGlobalEvents
 * get it later on the event loop, in publishing order, each subscriber after those added before
 * it. A subscription ends by cancel, when its owner QObject is destroyed, or by cancelling itself
 * inside a handler, and an ended one gets nothing still queued. Filtered subscriptions built from
 * onGlobalEvent handlers see only the types they name, with the payload converted to the handler's
 * parameter type.
 */
#include "common/GlobalEvent.h"
#include "models/Message.h"
#include "ui/Navigation.h"
#include "quillmere_events.h"

#include <QtTest>
#include "TestRegistry.h"

class TestEvents : public QObject
{
    Q_OBJECT
private slots:
    void namesAndIndexesAreFixed()
    {
        // pushRightPanel must stay the last enumerator: the count is one past it, so a type added
        // after it without moving the count fails here.
        QCOMPARE(int(GlobalEventType::pushRightPanel) + 1, globalEventTypeCount);
        // Fixed indexes pin the numbering, so a type inserted earlier in the enum shifts these and
        // fails the test.
        QCOMPARE(int(GlobalEventType::apiResponse), 28);
        QCOMPARE(int(GlobalEventType::callICE), 37);
        QCOMPARE(
            globalEventTypeName(GlobalEventType::chatMessageNew), QStringLiteral("chatMessageNew"));
        // The text form carries the enum's qualified prefix, unlike the bare name checked above.
        QCOMPARE(
            globalEventTypeText(GlobalEventType::error), QStringLiteral("GlobalEventType.error"));
        // Every index from 0 to count-1 must come back to itself through its name, so names are
        // complete and no two types share one.
        for (int i = 0; i < globalEventTypeCount; ++i) {
            const auto type = GlobalEventType(i);
            QCOMPARE(globalEventTypeFromName(globalEventTypeName(type)), std::optional(type));
        }
        // Name lookup is case-sensitive: a capitalised name gives an empty optional.
        QVERIFY(!globalEventTypeFromName(u"ChatMessageNew"));
    }

    // The socket's events are the core's table: each row is a type of that name and index that
    // the socket may carry, and every type the socket may carry is a row.
    void socketEventsAreTheCoresTable()
    {
        QSet<int> rows;
        // First direction: each core row names a known type, at the same index, that is not
        // client-only.
        for (const quillmere::EventSpec &spec : quillmere::eventtable::all) {
            const QString name = QString::fromLatin1(spec.name);
            const auto type = globalEventTypeFromName(name);
            QVERIFY2(type, qPrintable(name));
            QCOMPARE(int(*type), int(spec.event));
            QVERIFY2(!isClientOnlyEvent(*type), qPrintable(name));
            rows.insert(int(spec.event));
        }
        // Second direction: an index has a row exactly when its type is not client-only.
        for (int i = 0; i < globalEventTypeCount; ++i) {
            const auto type = GlobalEventType(i);
            QCOMPARE(rows.contains(i), !isClientOnlyEvent(type));
        }
        // With the loop above, this fixes the number of client-only types at seven, so adding one
        // means changing this number as well.
        QCOMPARE(rows.size(), globalEventTypeCount - 7);
    }

    void deliveryIsQueuedAndOrdered()
    {
        QList<int> seen;
        // The handler records each type as an int so the list can be compared with the expected
        // order.
        auto sub = listenGlobalEvents([&](const GlobalEvent &e) { seen << int(e.type); });
        emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("a"));
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QVERIFY(seen.isEmpty()); // not within the publisher's step
        // QTRY_COMPARE runs the event loop until both queued deliveries have arrived, or fails
        // after its wait.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen,
            (QList<int> {
                int(GlobalEventType::toastGeneral), int(GlobalEventType::conversationUpdate)}));
    }

    void noHistoryForLateSubscribers()
    {
        // Published before anyone listens, so the delivery is queued, but the subscriber added
        // next must not receive it.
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
        // Cancelling after the publish but before the queue runs shows that cancel also drops
        // deliveries already queued for this subscriber.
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
        // Destroying the owner ends the subscription before its queued delivery runs, and the
        // handle then reports it inactive.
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
            // The throw must not stop delivery: the good subscriber still runs for both events,
            // and the bad one is not removed, since it runs again for the second.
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
        // Declared before the handler so the lambda can capture it by reference and cancel its own
        // subscription.
        GlobalEventSubscription sub;
        sub = listenGlobalEvents([&](const GlobalEvent &) {
            ++count;
            sub.cancel();
        });
        emitGlobalEvent(GlobalEventType::toastGeneral);
        emitGlobalEvent(GlobalEventType::toastGeneral);
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        // The second event was queued before the cancel, yet it is not delivered: a cancel from
        // inside a handler also holds for the rest of the queue.
        QCOMPARE(count, 1);
    }

    // A subscriber that names its types gets those alone, queued, in publishing order,
    // interleaved with the other subscribers as before.
    void filteredSubscriberGetsOnlyItsTypesInOrder()
    {
        using enum GlobalEventType;
        QStringList log;
        auto all = listenGlobalEvents(
            [&](const GlobalEvent &e) { log << QStringLiteral("all:") + globalEventTypeName(e.type); });
        // A filtered subscription is built from a list of onGlobalEvent handlers, each naming the
        // types it accepts as template arguments.
        auto some = listenGlobalEvents({
            onGlobalEvent<toastGeneral, groupLoadFromDB>([&](const GlobalEvent &e) {
                log << QStringLiteral("some:%1:%2").arg(globalEventTypeName(e.type), e.data.toString());
            }),
        });
        // A handler without parameters is allowed; callICE is never published here, so this one
        // never runs.
        auto none = listenGlobalEvents({onGlobalEvent<callICE>([&] { log << QStringLiteral("none"); })});
        emitGlobalEvent(conversationUpdate);
        emitGlobalEvent(toastGeneral, QStringLiteral("a"));
        emitGlobalEvent(groupLoadFromDB, QStringLiteral("g1"));
        emitGlobalEvent(chatLoadFromDB, QStringLiteral("c1"));
        emitGlobalEvent(toastGeneral, QStringLiteral("b"));
        QVERIFY(log.isEmpty()); // not within the publisher's step
        // Eight entries: five from the unfiltered subscriber and three from the filtered one, two
        // toasts and the group load.
        QTRY_COMPARE(log.size(), 8);
        QCoreApplication::sendPostedEvents(); // nothing more is on its way
        // For each event the unfiltered subscriber logs first, as it was added first;
        // chatLoadFromDB and conversationUpdate reach it alone.
        QCOMPARE(log,
            (QStringList {"all:conversationUpdate", "all:toastGeneral", "some:toastGeneral:a",
                "all:groupLoadFromDB", "some:groupLoadFromDB:g1", "all:chatLoadFromDB",
                "all:toastGeneral", "some:toastGeneral:b"}));
    }

    void filteredSubscriptionEndsLikeAnyOther()
    {
        int count = 0;
        auto owner = std::make_unique<QObject>();
        // One subscription is bound to an owner and one is ended by hand, both filtered, to show
        // both ways of ending apply to filtered subscriptions.
        auto bound = listenGlobalEvents(owner.get(),
            {onGlobalEvent<GlobalEventType::toastGeneral>([&] { ++count; })});
        auto cancelled
            = listenGlobalEvents({onGlobalEvent<GlobalEventType::toastGeneral>([&] { ++count; })});
        emitGlobalEvent(GlobalEventType::toastGeneral);
        owner.reset();
        cancelled.cancel();
        QCoreApplication::sendPostedEvents(); // every queued delivery has run
        // Both end before the queued toast runs, so neither handler counts it.
        QCOMPARE(count, 0);
        QVERIFY(!bound.isActive());
        QVERIFY(!cancelled.isActive());
    }

    // A type named by two handlers of one subscription runs both, in the order given.
    void typeNamedTwiceRunsBothHandlers()
    {
        QStringList seen;
        // userReloadUserInfo is named by both handlers; the first reads its payload as a QString,
        // the second takes no parameters.
        auto sub = listenGlobalEvents({
            onGlobalEvent<GlobalEventType::userReloadUserInfo>(
                [&](const QString &id) { seen << QStringLiteral("first:") + id; }),
            onGlobalEvent<GlobalEventType::uiProfileUpdate, GlobalEventType::userReloadUserInfo>(
                [&] { seen << QStringLiteral("second"); }),
        });
        emitGlobalEvent(GlobalEventType::userReloadUserInfo, QStringLiteral("u1"));
        emitGlobalEvent(GlobalEventType::uiProfileUpdate);
        // Three entries: userReloadUserInfo runs both handlers, first then second, and
        // uiProfileUpdate runs only the second.
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, (QStringList {"first:u1", "second", "second"}));
    }

    // Each handler reads its type's payload typed; a payload of another kind (or none)
    // still reaches the handler, as an empty value.
    void payloadsArriveTyped()
    {
        using enum GlobalEventType;
        // A Message with a known id, so the handler can show which list arrived.
        Message m;
        m.clientMessageId = QStringLiteral("m1");
        QList<QString> messages;
        QList<Json> objects;
        QStringList texts;
        QList<bool> pages;
        auto sub = listenGlobalEvents({
            onGlobalEvent<chatMessageNew>([&](const QList<Message> &list) {
                messages << (list.isEmpty() ? QStringLiteral("empty") : list.first().clientMessageId);
            }),
            onGlobalEvent<groupJoinApproved, callICE>([&](const Json &j) { objects << j; }),
            onGlobalEvent<toastGeneral, friendRequestAccept>([&](const QString &t) { texts << t; }),
            onGlobalEvent<pushRightPanel>([&](const PageSpec &spec) { pages << spec.exists(); }),
        });
        emitGlobalEvent(chatMessageNew, QVariant::fromValue(QList<Message> {m}));
        // A payload of the wrong kind still runs the handler, with an empty list, which logs
        // "empty".
        emitGlobalEvent(chatMessageNew, QStringLiteral("not a list"));
        emitGlobalEvent(groupJoinApproved, QVariant::fromValue(Json {{"local_group_id", "g1"}}));
        // callICE without data reaches the Json handler as a null Json, the second object.
        emitGlobalEvent(callICE); // no data
        emitGlobalEvent(toastGeneral, QStringLiteral("hello"));
        // A Json string payload reaches the QString handler as its text, "accepted".
        emitGlobalEvent(friendRequestAccept, QVariant::fromValue(Json("accepted")));
        // No data reaches the QString handler as an empty string, the third entry.
        emitGlobalEvent(toastGeneral); // no data
        // A default PageSpec reports exists() as false.
        emitGlobalEvent(pushRightPanel, QVariant::fromValue(PageSpec {}));
        // Waiting for the last two kinds published is enough, since delivery keeps publishing
        // order and everything before them has run.
        QTRY_COMPARE(texts.size(), 3);
        QTRY_COMPARE(pages.size(), 1);
        QCOMPARE(messages, (QList<QString> {"m1", "empty"}));
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[0], (Json {{"local_group_id", "g1"}}));
        QVERIFY(objects[1].is_null());
        QCOMPARE(texts, (QStringList {"hello", "accepted", ""}));
        QCOMPARE(pages, (QList<bool> {false}));
    }

    void eventWithoutDataHasNoData()
    {
        std::optional<GlobalEvent> got;
        auto sub = listenGlobalEvents([&](const GlobalEvent &e) { got = e; });
        // Published with no data argument at all.
        emitGlobalEvent(GlobalEventType::appResumed);
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->type, GlobalEventType::appResumed);
        // The payload is an invalid QVariant, not an empty value of some type.
        QVERIFY(!got->data.isValid());
    }
};

QUILLMERE_TEST(TestEvents)
#include "tst_events.moc"
