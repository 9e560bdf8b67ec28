#pragma once

// The conversation pages over a scripted core, as the view tests open them: the user
// Aiko (me-0001); the group Climbers (g-0001) with the history, page information and
// members the test sets, entered at once; the private conversation with Mika
// (peer-0002), whose relationship the test sets. A test of the states alone uses the scripted
// core only (renew, then finish), without the engine.

#include "MembersByIds.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"

#include <QQuickWindow>
#include <QtTest>

#include <memory>

class ChatPageFake
{
public:
    // What the scripted core answers; tests change these between loads.
    Json history = Json::array();
    Json info = groupPageInfo("Climbers");
    Json members = Json::object();
    int relationship = 1;
    // While holdWrites is on: the key-value writes that have no answer yet, oldest first
    // (the store has taken each as it came, unless kvWriteCode refused it).
    QStringList heldWrites;

    // The page information of the group as "storage.getGroupPageInfo" answers it.
    static Json groupPageInfo(const char *name, int pending = 0, const char *status = "active",
        const char *memberStatus = "joined", const char *role = "member")
    {
        return Json {{"group_info", {{"name", name}, {"status", status}}},
            {"my_member_info", {{"role", role}, {"status", memberStatus}}},
            {"pending_request_count", pending}};
    }
    // A text in the group, as the history holds it.
    static Json groupText(const char *sender, const char *id, const char *text, qint64 ts,
        const char *status = "sent", const char *metadata = "")
    {
        return Json {{"id", ts}, {"chat_id", "g-0001"}, {"chat_type", "G"}, {"sender_id", sender},
            {"client_message_id", id}, {"content", Json {{"text", text}}.dump()},
            {"content_type", "text"}, {"timestamp", ts}, {"reply_to_message_id", 0},
            {"metadata", metadata}, {"status", status}, {"asset_file_id", ""},
            {"asset_status", ""}};
    }

    // In initTestCase: the style, the user, a first core and the engine.
    void prepare(QObject *owner)
    {
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        PageTest::signInTestUser();
        renew();
        _pages.start(owner, _fake.get());
    }
    // In cleanupTestCase (or cleanup, for tests of the states alone that only renew).
    void finish()
    {
        _pages.finish();
        setHandler(nullptr);
        _fake.reset();
    }

    ScreenFake &fake() { return *_fake; }
    const ScreenFake &fake() const { return *_fake; }
    // A fresh core (empty stores, no calls) with the scripts of both pages; a test adds
    // its own scripts after.
    ScreenFake &renew()
    {
        auto fresh = std::make_unique<ScreenFake>();
        setHandler(fresh.get());
        _fake = std::move(fresh);
        ScreenFake &f = *_fake;
        f.sync.insert(nameOf(M::History::page),
            [this](const QString &) { return ScreenFake::ok(history); });
        f.async.insert(nameOf(M::Groups::pageInfo),
            [this](const QString &) { return ScreenFake::ok(info); });
        f.async.insert(nameOf(M::Groups::membersByIds),
            [this](const QString &p) { return ScreenFake::ok(membersOfIds(members, p)); });
        f.sync.insert(nameOf(M::Groups::membersByIds),
            [this](const QString &p) { return ScreenFake::ok(membersOfIds(members, p)); });
        f.async.insert(
            nameOf(M::Groups::enter), [](const QString &) { return ScreenFake::ok(); });
        f.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [this](const QString &) { return ScreenFake::ok(relationship); });
        f.async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", "peer-0002"}, {"nickname", "Mika"}});
        });
        f.async.insert(nameOf(M::Contacts::checkUserUpdated),
            [](const QString &) { return ScreenFake::ok(); });
        f.onAsync = [this](const QString &method, const QString &params) {
            return answerAsync(method, params);
        };
        heldWrites.clear();
        return f;
    }
    // The core's handling of an asynchronous call, for a test's own onAsync to hand calls on to.
    QString answerAsync(const QString &method, const QString &params)
    {
        const QString id = _fake->answerAsync(method, params);
        if (!_fake->kvWritesAnswer && isInFamily(method, "Kv"))
            heldWrites << id;
        return id;
    }

    // Key-value writes wait for answerHeldWrite.
    void holdWrites(bool on) { _fake->kvWritesAnswer = !on; }
    // Answers the oldest held write as the store would have at once: a success, or its
    // refusal while kvWriteCode is set. False when none is held.
    bool answerHeldWrite()
    {
        if (heldWrites.isEmpty())
            return false;
        FakeKvHandler::answerLater(
            heldWrites.takeFirst(), FakeKvHandler::writeAnswer(_fake->kvWriteCode));
        return true;
    }

    QQuickWindow *loadGroup(int height = 720)
    {
        return load(
            QStringLiteral("GroupChatPage { chatId: \"g-0001\"; title: \"Climbers\" }"), height);
    }
    QQuickWindow *loadPrivate(int height = 720)
    {
        return load(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0002\"; title: \"Mika\" }"), height);
    }
    static GroupChatPageState *groupState(QQuickWindow *window)
    {
        return window->findChild<GroupChatPageState *>(QStringLiteral("groupChatState"));
    }
    static PrivateChatPageState *privateState(QQuickWindow *window)
    {
        return window->findChild<PrivateChatPageState *>(QStringLiteral("privateChatState"));
    }

    // Opens the private page's more-options sheet and waits until it stands still; false
    // when it did not open.
    static bool openPrivateOptions(QQuickWindow *window)
    {
        QQuickItem *more = nullptr;
        if (!QTest::qWaitFor([&] {
                return (
                    more = findVisible(window->contentItem(), QStringLiteral("moreOptionsButton")));
            }))
            return false;
        click(window, more);
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("privateOptionsSheet"));
        return sheet && QTest::qWaitFor([&] {
            return anywhere(window, "muteEntry") && sheet->property("position").toReal() >= 1.0;
        });
    }

private:
    QQuickWindow *load(const QString &page, int height) { return _pages.loadPage(page, 480, height); }

    PageTest::PageEngine _pages;
    std::unique_ptr<ScreenFake> _fake;
};
