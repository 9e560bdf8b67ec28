// Opening one conversation after another from the conversation list: in the
// desktop layout the page in the right-hand panel shows the new conversation
// in place, and nothing of the old one stays (draft, reply bar, selection,
// rows, popups, answers still on their way); on a narrow window the page
// covers the list. The first read fills the view only, the rest of the first
// page follows the first frame.

#include "ConversationReuseRows.h"
#include "MembersByIds.h"
#include "PageTestSupport.h"
#include "SilentTakeCapture.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "common/GlobalEvent.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"
#include "conversation/HeapTrim.h"
#include "media/voice/VoicePlayerService.h"
#include "media/voice/VoiceRecorderWidgetState.h"
#include "services/AuthService.h"
#include "ui/PageNames.h"
#include "services/FilePicker.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "TestRegistry.h"

class ConversationReuse : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;
    QQuickWindow *window = nullptr;
    // Group page information held back (request id, group) until the test lets it through.
    QList<std::pair<QString, QString>> heldEntries;
    bool holdEntries = false;
    // Peer look-ups held back (request id, peer) likewise.
    QList<std::pair<QString, QString>> heldPeers;
    bool holdPeers = false;

    // The home screen with its conversation list, at that width.
    bool loadHome(int width)
    {
        window = pages.loadPage(QStringLiteral("Navigation.pageUrl(\"HomePage\")"), width, 760);
        if (!window)
            return false;
        Navigation::setRootStack(findVisible(window->contentItem(), QStringLiteral("rootStack")));
        return true;
    }

    QQuickItem *row(const char *chatId) const
    {
        for (QQuickItem *r : shownAll(window->contentItem(), QStringLiteral("conversationRow"))) {
            if (r->property("chatId").toString() == QLatin1String(chatId))
                return r;
        }
        return nullptr;
    }

    // A click on the conversation's row; answers the page that shows it with its title.
    QQuickItem *openFromList(const Chat &c)
    {
        QQuickItem *r = nullptr;
        if (!QTest::qWaitFor([&] { return (r = row(c.id)); }))
            return nullptr;
        click(window, r);
        const QString pageName = c.group ? QStringLiteral("groupChatPage") : QStringLiteral("privateChatPage");
        QQuickItem *page = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            page = findVisible(window->contentItem(), pageName);
            if (!page || page->property("chatId").toString() != QLatin1String(c.id))
                return false;
            QQuickItem *title = findVisible(page, QStringLiteral("chatTitle"));
            return title && title->property("text").toString() == QLatin1String(c.name)
                && !Navigation::nearestStack(page)->property("busy").toBool();
        });
        return shown ? page : nullptr;
    }

    // The voice recorder opened from the conversation's microphone, as a user opens it, with a
    // take under way for a counted second or more (the counter and the file check made quick).
    void startTake(QQuickItem *page, QPointer<QObject> *sheet, QPointer<VoiceRecorderWidgetState> *recorder)
    {
        QQuickItem *mic = nullptr;
        QTRY_VERIFY((mic = findVisible(page, QStringLiteral("sendButton"))));
        click(window, mic);
        QTRY_VERIFY((*sheet = window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet")))
            && (*sheet)->property("opened").toBool());
        *recorder = (*sheet)->property("recorderState").value<VoiceRecorderWidgetState *>();
        QVERIFY(*recorder);
        (*recorder)->setTickInterval(5);
        (*recorder)->setFileCheckInterval(5);
        QQuickItem *record = nullptr;
        QTRY_VERIFY((record = anywhere(window, "recordButton")));
        click(window, record);
        QTRY_VERIFY((*recorder)->seconds() >= 1);
    }

    template<typename State> static State *stateOf(QQuickItem *page)
    {
        return page ? page->findChild<State *>() : nullptr;
    }

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        PageTest::signInTestUser();
        fake.sync.insert(nameOf(M::History::page), historyPage);
        fake.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [](const QString &) { return ScreenFake::ok(1); });
        fake.async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &id) {
            const Chat *c = chatOf(id.toStdString());
            return ScreenFake::ok(Json {{"user_id", id.toStdString()}, {"nickname", c ? c->name : "?"}});
        });
        fake.async.insert(
            nameOf(M::Contacts::checkUserUpdated), [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(nameOf(M::Groups::pageInfo), [](const QString &id) {
            const Chat *c = chatOf(id.toStdString());
            return ScreenFake::ok(Json {{"group_info",
                                            {{"local_group_id", id.toStdString()},
                                                {"name", c ? c->name : "?"}, {"avatar", ""},
                                                {"status", "active"}, {"slow_mode_interval", 0}}},
                {"my_member_info", {{"status", "joined"}, {"role", "member"}}},
                {"pending_request_count", 0}});
        });
        const auto members = [](const QString &p) {
            return ScreenFake::ok(
                membersOfIds(Json {{"member-0001", {{"user_id", "member-0001"}, {"nickname", "Ren"}}},
                                 {"me-0001", {{"user_id", "me-0001"}, {"nickname", "Aiko"}}}},
                    p));
        };
        fake.async.insert(nameOf(M::Groups::membersByIds), members);
        fake.sync.insert(nameOf(M::Groups::membersByIds), members);
        fake.async.insert(nameOf(M::Groups::enter), [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(nameOf(M::Groups::unsubscribe), [](const QString &) { return ScreenFake::ok(); });
        fake.sync.insert(nameOf(M::Conversations::list), [](const QString &) {
            Json list = Json::array();
            int n = 0;
            for (const Chat &c : chats) {
                Json row = Json::object();
                row["chat_id"] = c.id;
                row["conversation_type"] = c.group ? "G" : "P";
                row["display_name"] = c.name;
                row["display_avatar"] = "";
                row["last_message"] = std::string("from ") + c.name;
                row["unread_count"] = 0;
                row["is_deleted"] = 0;
                row["update_time"] = 100 - n;
                row["last_message_time"] = 100 - n;
                ++n;
                list.push_back(row);
            }
            return ScreenFake::ok(list);
        });
        // Group entries may be held to switch while one is on its way.
        fake.onAsync = [this](const QString &method, const QString &params) {
            if (holdEntries && method == QLatin1String(M::Groups::pageInfo.name)) {
                const QString id = QStringLiteral("held-%1").arg(heldEntries.size());
                heldEntries << std::pair {id, params};
                return id;
            }
            if (holdPeers && method == QLatin1String(M::Contacts::simpleInfoFetched.name)) {
                const QString id = QStringLiteral("held-peer-%1").arg(heldPeers.size());
                heldPeers << std::pair {id, params};
                return id;
            }
            return fake.answerAsync(method, params);
        };
    }
    void cleanupTestCase() { pages.finish(); }
    void init()
    {
        fake.calls.clear();
        fake.kv.clear();
        holdEntries = false;
        heldEntries.clear();
        holdPeers = false;
        heldPeers.clear();
    }
    void cleanup()
    {
        Navigation::setPreparedPages({});
        Navigation::setRootStack(nullptr);
        delete window;
        window = nullptr;
    }

    // What a closed conversation held goes back to the system: the heap is trimmed once the
    // app has been idle for a while after the close or the switch, once for several in a row.
    void closingOrSwitchingGivesTheHeapBackOnceIdle_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("closed over the list") << 480;
        QTest::newRow("switched in the panel") << 1180;
    }
    void closingOrSwitchingGivesTheHeapBackOnceIdle()
    {
        QFETCH(int, width);
        HeapTrim::setDelay(std::chrono::milliseconds(50));
        QTRY_VERIFY(!HeapTrim::pending());
        // Long enough that nothing below waits it out: the trims are counted once it is shortened.
        HeapTrim::setDelay(std::chrono::minutes(5));
        QVERIFY(loadHome(width));
        const int before = HeapTrim::count();
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QVERIFY(!HeapTrim::pending());
        if (width < 900) {
            QVERIFY(Navigation::popPage(page));
            QTRY_VERIFY(HeapTrim::pending());
            QVERIFY(openFromList(chats[1]));
            QVERIFY(Navigation::popPage(findVisible(window->contentItem(), QStringLiteral("privateChatPage"))));
        } else {
            QCOMPARE(openFromList(chats[1]), page);
            QVERIFY(HeapTrim::pending());
            QCOMPARE(openFromList(chats[0]), page);
        }
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("privateChatPage")) || width >= 900);
        QVERIFY(HeapTrim::pending());
        QCOMPARE(HeapTrim::count(), before);
        // The app idles: one trim for all of them.
        HeapTrim::setDelay(std::chrono::milliseconds(100));
        QTRY_COMPARE(HeapTrim::count(), before + 1);
        QTest::qWait(300); // no second trim follows, three delays later
        QCOMPARE(HeapTrim::count(), before + 1);
        QVERIFY(!HeapTrim::pending());
        HeapTrim::setDelay(std::chrono::milliseconds(3000));
    }

    // Mika with a draft, a reply bar, a selection and an open menu, then Sora
    // from the list: the same page shows Sora and nothing of Mika; back to
    // Mika, her draft is in the field again.
    void switchLeavesNothingOfTheOldConversation()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QVERIFY(state);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));

        QQuickItem *input = findVisible(page, QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        typeInto(window, QStringLiteral("see you at noon"));
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("see you at noon"));
        state->replyTo(QStringLiteral("peer-000a:cm-peer-000a-100000"));
        QTRY_VERIFY(findVisible(page, QStringLiteral("replyBar")));
        // The menu of a bubble stays open while another conversation opens
        // (as from a notification, through the list's navigation).
        // The page makes its menu in idle time after the first rows show: the one it made.
        QObject *body = page->findChild<QObject *>(QStringLiteral("chatPageBody"));
        QVERIFY(body);
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = body->property("actionsMenu").value<QObject *>()));
        QMetaObject::invokeMethod(menu, "openFor",
            Q_ARG(QVariant, QStringLiteral("peer-000a:cm-peer-000a-100000")),
            Q_ARG(QVariant, int(MessageKind::Text)), Q_ARG(QVariant, false), Q_ARG(QVariant, 40),
            Q_ARG(QVariant, 40));
        QTRY_VERIFY(menu->property("opened").toBool());
        state->selection()->enter(QStringLiteral("peer-000a:cm-peer-000a-100002"));
        QTRY_VERIFY(findVisible(page, QStringLiteral("selectBox")));

        QQuickItem *panel = Navigation::nearestStack(page);
        QCOMPARE(panel->objectName(), QStringLiteral("rightPanelStack"));
        Navigation::pushPage(row(chats[1].id),
            PageSpec {QStringLiteral("PrivateChatPage"),
                {{QStringLiteral("chatId"), QString::fromLatin1(chats[1].id)},
                    {QStringLiteral("title"), QString::fromLatin1(chats[1].name)}}});
        QQuickItem *again = nullptr;
        QTRY_VERIFY((again = findVisible(window->contentItem(), QStringLiteral("privateChatPage")))
            && again->property("chatId").toString() == QLatin1String(chats[1].id));
        QCOMPARE(again, page);
        QCOMPARE(Navigation::depth(panel), 2);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Sora 0")));
        for (const QString &t : shownTexts(page))
            QVERIFY2(!t.contains(QLatin1String("Mika")), qPrintable(t));
        QCOMPARE(input->property("text").toString(), QString());
        QVERIFY(!findVisible(page, QStringLiteral("replyBar")));
        QVERIFY(!findVisible(page, QStringLiteral("selectBox")));
        QVERIFY(!state->selection()->active());
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(!state->composer()->hasReply());
        QVERIFY(!state->pager()->inHistoricalView());
        // Mika's draft went to the core when she was left.
        QVERIFY(fake.calls.filter(nameOf(M::Conversations::updateDraft)).join(' ').contains(
            QStringLiteral("see you at noon")));

        QCOMPARE(openFromList(chats[0]), page);
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("see you at noon"));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
        QVERIFY(!findVisible(page, QStringLiteral("replyBar")));
    }

    // Whatever popup of the screen is open when another conversation opens in it
    // closes: the screen's own sheets and dialogs, the menu's and the composer's.
    void everyPopupClosesOnASwitch_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        const int mika = 0, sora = 1, hikers = 2, chess = 3;
        for (const char *popup : {"messageActionsMenu", "messageDetailSheet", "failedMessageSheet",
                 "errorDetailsDialog", "quoteSelectorDialog", "editDialog", "learnMoreDialog",
                 "attachmentMenu", "pasteImageDialog", "openFileDialog", "burnModePicker"})
            QTest::newRow(popup) << popup << mika << sora;
        QTest::newRow("privateOptionsSheet") << "privateOptionsSheet" << mika << sora;
        QTest::newRow("memberListSheet") << "memberListSheet" << hikers << chess;
        QTest::newRow("group's messageActionsMenu") << "messageActionsMenu" << hikers << chess;
    }
    void everyPopupClosesOnASwitch()
    {
        QFETCH(QString, popup);
        QFETCH(int, from);
        QFETCH(int, to);
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[from]);
        QVERIFY(page);
        // The screen's popups are made by its Loaders in idle time after its first rows show;
        // one still being made is no popup of the screen yet.
        const auto made = [page] {
            for (QObject *loader : page->findChildren<QObject *>())
                if (loader->inherits("QQuickLoader") && loader->property("active").toBool()
                    && loader->property("status").toInt() == 2 /* Loader.Loading */)
                    return false;
            return true;
        };
        QObject *shown = nullptr;
        QTRY_VERIFY2(made() && (shown = page->findChild<QObject *>(popup)), qPrintable(popup));
        QVERIFY(QMetaObject::invokeMethod(shown, "open"));
        QTRY_VERIFY(shown->property("opened").toBool());
        // As from a notification: a modal popup takes the clicks on the list.
        const Chat &next = chats[to];
        Navigation::pushPage(row(chats[from].id),
            PageSpec {next.group ? QStringLiteral("GroupChatPage") : QStringLiteral("PrivateChatPage"),
                {{QStringLiteral("chatId"), QString::fromLatin1(next.id)},
                    {QStringLiteral("title"), QString::fromLatin1(next.name)}}});
        QTRY_COMPARE(page->property("chatId").toString(), QString::fromLatin1(next.id));
        QVERIFY(page->isVisible());
        QTRY_VERIFY(!shown->property("visible").toBool());
    }

    // A sheet opened from the conversation in the panel goes when the conversation leaves the
    // screen: another conversation in the panel, another tab, a window too narrow for the panel.
    // Nothing is sent, to the conversation left or to the one shown, not even by a send asked
    // for once it has left; coming back shows no sheet.
    void sheetsGoWithTheirConversation_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("leave");
        for (const char *sheet : {"voiceRecorderSheet", "attachmentMenu", "imageSendSheet"})
            for (const char *leave : {"another conversation", "another tab", "narrower window"})
                QTest::addRow("%s, %s", sheet, leave) << sheet << leave;
    }
    void sheetsGoWithTheirConversation()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, leave);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(photo));
        FilePicker::setPanel([photo](QPointer<QQuickItem>, FilePicker::Mode) -> QCoro::Task<QStringList> {
            QStringList picked {photo};
            co_return picked;
        });
        setVoiceCaptureFactory([](QObject *parent) { return std::make_unique<SilentTakeCapture>(parent); });
        const auto restore = qScopeGuard([] {
            FilePicker::setPanel(nullptr);
            setVoiceCaptureFactory(nullptr);
        });
        fake.async.insert(nameOf(M::Chat::sendAsset), [](const QString &) { return ScreenFake::ok(); });
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));

        QPointer<QObject> shown;
        QPointer<VoiceRecorderWidgetState> recorder;
        if (sheet == QLatin1String("voiceRecorderSheet")) {
            startTake(page, &shown, &recorder);
            if (QTest::currentTestFailed())
                return;
            QSignalSpy idle(recorder.data(), &VoiceRecorderWidgetState::idle);
            click(window, anywhere(window, "recordButton"));
            QTRY_COMPARE(idle.count(), 1);
            QTRY_VERIFY(recorder->hasRecording());
        } else {
            QQuickItem *attach = nullptr;
            QTRY_VERIFY((attach = findVisible(page, QStringLiteral("attachButton"))));
            click(window, attach);
            if (sheet == QLatin1String("imageSendSheet")) {
                QQuickItem *photos = nullptr;
                QTRY_VERIFY((photos = anywhere(window, "attachmentEntry_photos")));
                click(window, photos);
            }
            // The menu is the page's; the picture sheet lies over the window.
            QTRY_VERIFY((shown = page->findChild<QObject *>(sheet)) || (shown = window->findChild<QObject *>(sheet)));
        }
        QTRY_VERIFY(shown->property("opened").toBool());

        if (leave == QLatin1String("another conversation")) {
            QCOMPARE(openFromList(chats[1]), page);
        } else if (leave == QLatin1String("another tab")) {
            QQuickItem *me = findVisible(window->contentItem(), QStringLiteral("railDestination2"));
            QVERIFY(me);
            click(window, me);
            QTRY_VERIFY(!page->isVisible());
        } else {
            window->setWidth(480);
            QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("rightPanel")));
        }
        QTRY_VERIFY(!shown || !shown->property("visible").toBool());
        // A send asked for now (a click landing while the sheet slides away) sends nothing.
        if (recorder)
            recorder->send();
        if (leave == QLatin1String("another tab")) {
            click(window, findVisible(window->contentItem(), QStringLiteral("railDestination0")));
            QTRY_VERIFY(page->isVisible());
            QVERIFY(waitForFrames(window));
            QVERIFY(!shown || !shown->property("visible").toBool());
        }
        // Nothing went out, to either conversation.
        QTest::qWait(50); // a send that went out would have been asked for by now
        QCOMPARE(fake.calls.filter(nameOf(M::Chat::sendAsset)).size(), 0);
        QCOMPARE(fake.calls.filter(nameOf(M::Chat::sendText)).size(), 0);
    }

    // A take under way when a call rings stops and is kept, as the voice player pauses; the call
    // screen (or the lock screen) over the conversation parks the sheet with it, and it shows
    // again, ready to send, once the call is over (the user unlocked) and the conversation shows.
    void recordingWaitsThroughACallOrTheLock_data()
    {
        QTest::addColumn<QString>("over");
        QTest::addColumn<int>("width");
        QTest::newRow("a call, three columns") << "call" << 1180;
        QTest::newRow("a call, narrow") << "call" << 480;
        QTest::newRow("the lock, three columns") << "lock" << 1180;
        QTest::newRow("the lock, narrow") << "lock" << 480;
    }
    void recordingWaitsThroughACallOrTheLock()
    {
        QFETCH(QString, over);
        QFETCH(int, width);
        setVoiceCaptureFactory([](QObject *parent) { return std::make_unique<SilentTakeCapture>(parent); });
        const QString pin = QStringLiteral("864200");
        VoicePlayerService &player = VoicePlayerService::instance();
        const auto restore = qScopeGuard([this, &player] {
            setVoiceCaptureFactory(nullptr);
            player.setHeldByCall(false);
            fake.kv.remove(QStringLiteral("pinHash"));
            AuthService::unlockedInForeground = false;
        });
        fake.async.insert(nameOf(M::Chat::sendAsset), [](const QString &) { return ScreenFake::ok(); });
        QVERIFY(loadHome(width));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QPointer<QObject> sheet;
        QPointer<VoiceRecorderWidgetState> recorder;
        startTake(page, &sheet, &recorder);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy idle(recorder.data(), &VoiceRecorderWidgetState::idle);
        QVERIFY(recorder->isRecording());

        QQuickItem *root = findVisible(window->contentItem(), QStringLiteral("rootStack"));
        QVERIFY(root);
        const int depth = Navigation::depth(root);
        QPointer<QQuickItem> coverPage;
        if (over == QLatin1String("call")) {
            // The ring: the take stops by itself, the microphone closes, the sheet stays.
            player.setHeldByCall(true);
            QTRY_COMPARE(idle.count(), 1);
            QVERIFY(!recorder->isRecording());
            QVERIFY(recorder->hasRecording());
            QVERIFY(sheet->property("visible").toBool());
            // The call is accepted: its screen comes over the conversation.
            Navigation::pushOnStack(root, PageSpec::named(PageName::AboutPage));
        } else {
            // A PIN now: the home screen's own check at start would have locked before.
            fake.kv.insert(QStringLiteral("pinHash"), AuthService::hashPin(pin).toStdString());
            Navigation::pushOnStack(root, PageSpec {QString::fromLatin1(PageName::LockScreenPage),
                                              {{QStringLiteral("allowCancel"), false}}});
            QTRY_COMPARE(idle.count(), 1);
            QVERIFY(!recorder->isRecording());
            QVERIFY(recorder->hasRecording());
        }
        QTRY_VERIFY(Navigation::depth(root) == depth + 1 && !root->property("busy").toBool());
        coverPage = Navigation::currentPage(root);
        // Hidden with the conversation, its take kept, nothing sent.
        QTRY_VERIFY(sheet && !sheet->property("visible").toBool());
        QVERIFY(recorder && recorder->hasRecording());
        QVERIFY(QFileInfo::exists(recorder->rawPath()));
        recorder->send();
        QTest::qWait(50); // a send that went out would have been asked for by now
        QCOMPARE(fake.calls.filter(nameOf(M::Chat::sendAsset)).size(), 0);

        if (over == QLatin1String("call")) {
            // The call ends: its screen closes.
            player.setHeldByCall(false);
            QVERIFY(Navigation::popPage(coverPage));
        } else {
            QQuickItem *key = nullptr;
            for (QChar c : pin) {
                QTRY_VERIFY((key = findVisible(coverPage, QStringLiteral("lockKey%1").arg(c))));
                click(window, key);
            }
        }
        QTRY_VERIFY(Navigation::depth(root) == depth && !coverPage);
        // Back on the conversation, the sheet shows the take, and it goes out.
        QTRY_VERIFY(sheet && sheet->property("opened").toBool());
        QVERIFY(recorder->hasRecording());
        QQuickItem *sendVoice = nullptr;
        QTRY_VERIFY((sendVoice = anywhere(window, "voiceSendButton")) && sendVoice->isEnabled());
        click(window, sendVoice);
        QTRY_COMPARE(fake.calls.filter(nameOf(M::Chat::sendAsset)).size(), 1);
        QTRY_VERIFY(!sheet);
    }

    // PageUp and PageDown scroll the conversation while its composer has the focus, as it has
    // after a send, in the panel and over the list, on an empty field and on a line of text.
    void pageKeysScrollFromTheComposer_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("typed");
        QTest::newRow("panel, empty field") << 1180 << "";
        QTest::newRow("panel, a line of text") << 1180 << "see you";
        QTest::newRow("over the list, a line of text") << 480 << "see you";
        QTest::newRow("panel, after a send") << 1180 << "sent\n";
    }
    void pageKeysScrollFromTheComposer()
    {
        QFETCH(int, width);
        QFETCH(QString, typed);
        QVERIFY(loadHome(width));
        QQuickItem *page = openFromList(chats[1]);
        QVERIFY(page);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Sora 0")));
        QQuickItem *list = findVisible(page, QStringLiteral("messageList"));
        QQuickItem *input = findVisible(page, QStringLiteral("composerInput"));
        QVERIFY(list && input);
        click(window, input);
        QTRY_VERIFY(input->hasActiveFocus());
        const bool sends = typed.endsWith(QLatin1Char('\n'));
        if (sends) {
            fake.async.insert(nameOf(M::Chat::sendText), [](const QString &) { return ScreenFake::ok(); });
            typeInto(window, typed.chopped(1));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(fake.calls.filter(nameOf(M::Chat::sendText)).size(), 1);
            typed.clear();
        } else {
            typeInto(window, typed);
        }
        QTRY_COMPARE(input->property("text").toString(), typed);
        QTRY_VERIFY(input->hasActiveFocus());
        QVERIFY(waitForFrames(window));
        // The rows laid out, so that there is a page to scroll by (a loaded machine lays them
        // out late), and the list at rest at its latest message.
        QTRY_VERIFY(list->property("contentHeight").toReal() > 2 * list->height());
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(waitForFrames(window));
        const auto contentY = [list] { return list->property("contentY").toReal(); };
        const qreal latest = contentY();
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_VERIFY2(contentY() < latest - 0.8 * list->height(), qPrintable(QString::number(contentY() - latest)));
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(contentY(), latest);
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("text").toString(), typed);
    }

    // A toast lies below the headers of the pages at the top of its area, never over their
    // titles and actions: from the conversation in the panel, from the list beside it (the
    // toast spans the window), from a conversation over the list, from the list alone.
    void toastsLieBelowThePageHeaders_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("from");
        QTest::newRow("three columns: the conversation") << 1180 << "privateChatPage";
        QTest::newRow("three columns: the list") << 1180 << "messageListPage";
        QTest::newRow("narrow: the conversation") << 480 << "privateChatPage";
        QTest::newRow("narrow: the list") << 480 << "messageListPage";
    }
    void toastsLieBelowThePageHeaders()
    {
        QFETCH(int, width);
        QFETCH(QString, from);
        QVERIFY(loadHome(width));
        if (from == QLatin1String("privateChatPage"))
            QVERIFY(openFromList(chats[0]));
        QQuickItem *caller = nullptr;
        QTRY_VERIFY((caller = findVisible(window->contentItem(), from)));
        QTRY_VERIFY(!Navigation::nearestStack(caller)->property("busy").toBool());
        showInfoToast(caller, QStringLiteral("Saved"));
        QQuickItem *capsule = nullptr;
        QTRY_VERIFY((capsule = anywhere(window, "toastCapsule")) && capsule->opacity() > 0.99);
        QQuickItem *text = findVisible(capsule, QStringLiteral("toastText"));
        QVERIFY(text);
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("Saved"));
        const QRectF shown = capsule->mapRectToScene(QRectF(0, 0, capsule->width(), capsule->height()));
        QVERIFY(shown.top() >= 0 && shown.bottom() <= window->height());
        QList<QQuickItem *> pagesShown;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickPage"))
                pagesShown << item;
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(window->contentItem());
        int headers = 0;
        for (QQuickItem *page : std::as_const(pagesShown)) {
            auto *header = page->property("header").value<QQuickItem *>();
            if (!header || !header->isVisible() || header->height() <= 0)
                continue;
            const QRectF bar = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
            ++headers;
            QVERIFY2(!bar.intersects(shown),
                qPrintable(QStringLiteral("the toast (%1 to %2) covers the header of %3 (%4 to %5)")
                               .arg(shown.top()).arg(shown.bottom()).arg(page->objectName())
                               .arg(bar.top()).arg(bar.bottom())));
        }
        QVERIFY(headers > 0);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("toast-") + QString::number(width) + QLatin1Char('-') + from);
    }

    // Pushed messages reach the conversation shown after switches; the one
    // left gets none. A group switched away from is unsubscribed once, and an
    // entry still on its way for it enters nothing.
    void subscriptionFollowsTheConversationShown()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[2]);
        QVERIFY(page);
        auto *state = stateOf<GroupChatPageState>(page);
        QVERIFY(state);
        QTRY_COMPARE(fake.count(recordedCall("async", M::Groups::enter, QStringLiteral("group-000c"))), 1);
        QTRY_VERIFY(!state->entering());

        // The next group's entry waits on its page information; switch back
        // and forth while it does.
        holdEntries = true;
        QCOMPARE(openFromList(chats[3]), page);
        QTRY_VERIFY(!heldEntries.isEmpty());
        QCOMPARE(fake.count(recordedCall("async", M::Groups::unsubscribe, QStringLiteral("group-000c"))), 1);
        QCOMPARE(openFromList(chats[2]), page);
        QCOMPARE(fake.count(recordedCall("async", M::Groups::unsubscribe, QStringLiteral("group-000d"))), 1);
        holdEntries = false;
        // The old group's page information arrives late: it is not entered.
        for (const auto &[id, params] : std::as_const(heldEntries))
            FakeKvHandler::answerLater(id, nameOf(M::Groups::pageInfo),
                fake.async.value(nameOf(M::Groups::pageInfo))(params));
        heldEntries.clear();
        QTRY_COMPARE(fake.count(recordedCall("async", M::Groups::enter, QStringLiteral("group-000c"))), 2);
        QTest::qWait(50); // the other group is not entered afterwards either
        QCOMPARE(fake.count(recordedCall("async", M::Groups::enter, QStringLiteral("group-000d"))), 0);
        QTRY_COMPARE(state->groupName(), QStringLiteral("Hikers"));

        const auto pushed = [](const Chat &c, int i) {
            Json m = reuseMessage(c, 0);
            m["client_message_id"] = "pushed-" + std::to_string(i);
            m["content"] = Json {{"text", std::string("pushed to ") + c.name}}.dump();
            m["timestamp"] = 1700000000000 + 5000 + i;
            return Message::fromJson(m);
        };
        emitGlobalEvent(GlobalEventType::chatMessageNew,
            QVariant::fromValue(QList<Message> {pushed(chats[2], 1), pushed(chats[3], 2)}));
        QTRY_VERIFY(state->model()->indexOf(QStringLiteral("member-0001:pushed-1")) >= 0
            || state->model()->indexOf(QStringLiteral("me-0001:pushed-1")) >= 0);
        QCOMPARE(state->model()->indexOf(QStringLiteral("member-0001:pushed-2")), -1);
        QCOMPARE(state->model()->indexOf(QStringLiteral("me-0001:pushed-2")), -1);
    }

    // From the list in both layouts the right page shows with its title: in
    // the panel a page of the other kind is made anew, over the list every
    // open makes its page.
    void openingFromTheListShowsTheRightPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("stackName");
        QTest::newRow("desktop: right-hand panel") << 1180 << "rightPanelStack";
        QTest::newRow("narrow: covers the list") << 420 << "rootStack";
    }
    void openingFromTheListShowsTheRightPage()
    {
        QFETCH(int, width);
        QFETCH(QString, stackName);
        QVERIFY(loadHome(width));
        const bool narrow = stackName == QLatin1String("rootStack");
        QPointer<QQuickItem> previous;
        for (const int i : {0, 1, 2, 3, 0}) {
            QQuickItem *page = openFromList(chats[i]);
            QVERIFY2(page, chats[i].name);
            QCOMPARE(Navigation::nearestStack(page)->objectName(), stackName);
            QCOMPARE(Navigation::depth(Navigation::nearestStack(page)), 2);
            QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from %1 0").arg(QLatin1String(chats[i].name))));
            // Reused in the panel only between two conversations of one kind.
            const bool sameKind = i == 1 || i == 3;
            if (!narrow && previous)
                QCOMPARE(page == previous.data(), sameKind);
            previous = page;
            if (narrow) {
                QQuickItem *back = findVisible(page, QStringLiteral("backButton"));
                QVERIFY(back);
                click(window, back);
                QTRY_VERIFY(!previous);
            }
        }
    }

    // After a switch in the panel the window narrows: the conversation that
    // comes over the list is the one shown last.
    void narrowingAfterASwitchKeepsTheShownConversation()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QCOMPARE(openFromList(chats[1]), page);
        window->setWidth(420);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = findVisible(window->contentItem(), QStringLiteral("privateChatPage")))
            && Navigation::nearestStack(shown)->objectName() == QLatin1String("rootStack"));
        QCOMPARE(shown->property("chatId").toString(), QLatin1String(chats[1].id));
        QTRY_VERIFY(shownTexts(shown).contains(QStringLiteral("from Sora 0")));
    }

    // The first read asks for the rows that fill the view; once they are on
    // screen the rest of the first page follows and the list fills its cache.
    void firstReadFillsTheViewThenTheFirstPageFollows()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QTRY_COMPARE(state->model()->count(), int(ChatHistoryPager::firstPageSize));
        QVERIFY(!state->pager()->firstScreen());
        const QStringList reads = fake.calls.filter(nameOf(M::History::page));
        QVERIFY(!reads.isEmpty());
        const int first = ChatHistoryPager::firstScreenRows(page->height());
        QVERIFY(first < ChatHistoryPager::firstPageSize);
        QVERIFY2(reads.first().contains(QStringLiteral("\"limit\":%1").arg(first)), qPrintable(reads.first()));
        // The rest, below the oldest row read first.
        QVERIFY(reads.filter(QStringLiteral("\"limit\":%1").arg(ChatHistoryPager::firstPageSize - first))
                    .join(' ')
                    .contains(QStringLiteral("less_than_ts")));
        QQuickItem *list = findVisible(page, QStringLiteral("messageList"));
        QVERIFY(list);
        QVERIFY(list->property("cacheBuffer").toInt() > 0);
        // No older page was read beyond the first one, and the newest row is at the bottom.
        QCOMPARE(state->model()->at(0).clientMessageId, QStringLiteral("cm-peer-000a-100000"));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
    }

    void firstScreenRows_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("unknown height: the whole first page") << 0.0 << 50;
        QTest::newRow("small view: at least 8") << 100.0 << 8;
        QTest::newRow("760 px") << 760.0 << 20;
        QTest::newRow("very tall: at most the first page") << 4000.0 << 50;
    }
    void firstScreenRows()
    {
        QFETCH(qreal, height);
        QFETCH(int, rows);
        QCOMPARE(ChatHistoryPager::firstScreenRows(height), rows);
    }

    // Rows of one conversation, then of another, in the same list: every
    // drawn bubble shows its own row's quote, reactions, edited tag, status
    // and text, never those of the row its item showed before.
    void recycledRowsShowTheirOwnParts()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(richChat);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QVERIFY(state);
        const auto check = [&](const char *name) {
            const QList<QQuickItem *> bubbles = drawnBubbles(page);
            if (bubbles.size() < 5)
                return QStringLiteral("%1: only %2 bubbles drawn").arg(QLatin1String(name)).arg(bubbles.size());
            ChatHistoryModel *model = state->model();
            for (QQuickItem *b : bubbles) {
                const int row = b->property("index").toInt();
                const QModelIndex at = model->index(row);
                const QString key = model->data(at, ChatHistoryModel::MessageKeyRole).toString();
                const QString where = QStringLiteral("%1, row %2 (%3): ").arg(QLatin1String(name)).arg(row).arg(key);
                if (b->property("messageKey").toString() != key)
                    return where + QStringLiteral("the bubble has key ") + b->property("messageKey").toString();
                QQuickItem *label = findVisible(b, QStringLiteral("bubbleTextLabel"));
                if (!label || label->property("text").toString() != model->data(at, ChatHistoryModel::TextRole).toString())
                    return where + QStringLiteral("text ") + (label ? label->property("text").toString() : QStringLiteral("none"));
                const bool hasReply = model->data(at, ChatHistoryModel::HasReplyRole).toBool();
                QQuickItem *quote = findVisible(b, QStringLiteral("replyQuoteSnippet"));
                if (bool(quote) != hasReply)
                    return where + QStringLiteral("reply quote shown: %1").arg(bool(quote));
                if (quote && quote->property("text").toString() != model->data(at, ChatHistoryModel::ReplyTextRole).toString())
                    return where + QStringLiteral("quote ") + quote->property("text").toString();
                const bool reacted = !model->data(at, ChatHistoryModel::ReactionsRole).toList().isEmpty();
                if (bool(findVisible(b, QStringLiteral("reactionChip"))) != reacted)
                    return where + QStringLiteral("reactions shown: %1").arg(!reacted);
                const bool edited = model->data(at, ChatHistoryModel::IsEditedRole).toBool();
                if (bool(findVisible(b, QStringLiteral("editedTag"))) != edited)
                    return where + QStringLiteral("edited tag shown: %1").arg(!edited);
                const bool mine = model->data(at, ChatHistoryModel::IsMineRole).toBool();
                QQuickItem *tick = findVisible(b, QStringLiteral("statusTick"));
                if (bool(tick) != mine)
                    return where + QStringLiteral("status shown: %1").arg(bool(tick));
                const QString icon = model->data(at, ChatHistoryModel::DeliveredRole).toBool()
                    ? QStringLiteral("done_all") : QStringLiteral("check");
                if (tick && tick->property("name").toString() != icon)
                    return where + QStringLiteral("status icon ") + tick->property("name").toString();
            }
            return QString();
        };
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Yui 0")));
        QTRY_COMPARE(check("rich rows"), QString());
        QCOMPARE(openFromList(chats[1]), page);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Sora 0")));
        QTRY_COMPARE(check("plain rows after rich ones"), QString());
        QCOMPARE(openFromList(richChat), page);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Yui 0")));
        QTRY_COMPARE(check("rich rows after plain ones"), QString());
    }

    // Long texts, then short ones, then long ones again in the same list: every drawn
    // bubble is as wide as its own text (up to the widest a box may be), its box holds the
    // text, and the box lies inside the list.
    void reusedRowsTakeTheWidthOfTheirOwnText_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("long, short, long") << QList<int> {5, 6, 5};
        QTest::newRow("short, long, short") << QList<int> {6, 5, 6};
        QTest::newRow("short, plain, long") << QList<int> {6, 1, 5};
        QTest::newRow("groups: long, short, long") << QList<int> {7, 8, 7};
        QTest::newRow("groups: short, long, short") << QList<int> {8, 7, 8};
        QTest::newRow("quotes and reactions, short, quotes") << QList<int> {4, 6, 4};
        QTest::newRow("long, quotes and reactions, long") << QList<int> {5, 4, 5};
    }
    void reusedRowsTakeTheWidthOfTheirOwnText()
    {
        QFETCH(QList<int>, order);
        QVERIFY(loadHome(1180));
        QQuickItem *page = nullptr;
        const auto check = [&](const Chat &c) {
            QQuickItem *list = findVisible(page, QStringLiteral("messageList"));
            if (!list)
                return QStringLiteral("no list");
            const QRectF inside = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QList<QQuickItem *> bubbles = drawnBubbles(page);
            if (bubbles.size() < 4)
                return QStringLiteral("only %1 bubbles drawn").arg(bubbles.size());
            int checked = 0;
            for (QQuickItem *b : bubbles) {
                QQuickItem *label = findVisible(b, QStringLiteral("bubbleTextLabel"));
                QQuickItem *box = findVisible(b, QStringLiteral("bubbleBox"));
                if (!label || !box)
                    return QStringLiteral("a bubble without its text or box");
                const QString text = label->property("text").toString();
                if (!text.startsWith(QLatin1String(c.name)) && !text.startsWith(QLatin1String("from ") + QLatin1String(c.name)))
                    return QStringLiteral("another conversation's text: ") + text;
                const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                // Rows at the list's edges are partly scrolled out: only their sides count.
                const QString where = QStringLiteral("%1 (row %2, \"%3\"): ")
                                          .arg(QLatin1String(c.name)).arg(b->property("index").toInt()).arg(text.left(24));
                const qreal own = QFontMetricsF(label->property("font").value<QFont>()).horizontalAdvance(text);
                const qreal widest = b->property("innerMaxWidth").toReal();
                const qreal expected = std::min(own, widest);
                if (std::abs(label->width() - expected) > 2)
                    return where + QStringLiteral("text %1 wide, its own width %2 (at most %3)")
                                       .arg(label->width()).arg(own).arg(widest);
                // The box holds the widest of its parts: the text, the quote, the reactions.
                qreal content = label->width();
                for (const char *part : {"replyQuote", "reactionsRow"})
                    if (QQuickItem *p = findVisible(b, QString::fromLatin1(part)))
                        content = std::max(content, p->width());
                if (std::abs(box->width() - (content + 2 * b->property("padding").toReal())) > 1)
                    return where + QStringLiteral("box %1 wide around parts %2 wide").arg(box->width()).arg(content);
                if (boxRect.left() < inside.left() - 0.5 || boxRect.right() > inside.right() + 0.5)
                    return where + QStringLiteral("box from %1 to %2 out of the list's %3 to %4")
                                       .arg(boxRect.left()).arg(boxRect.right()).arg(inside.left()).arg(inside.right());
                ++checked;
            }
            return checked ? QString() : QStringLiteral("no bubble checked");
        };
        for (int i : order) {
            const Chat &c = chats[i];
            QQuickItem *shown = openFromList(c);
            QVERIFY(shown);
            if (page)
                QCOMPARE(shown, page);
            page = shown;
            QTRY_VERIFY(!shownTexts(page).isEmpty() && shownTexts(page).first().contains(QLatin1String(c.name)));
            QVERIFY(waitForFrames(window));
            // The rows settle on the new conversation's texts within frames; a loaded machine
            // gives them fewer frames a second.
            QTRY_COMPARE_WITH_TIMEOUT(check(c), QString(), 20000);
        }
        if (QByteArray(QTest::currentDataTag()) == "short, long, short"
            || QByteArray(QTest::currentDataTag()) == "groups: long, short, long")
            PageTest::screenshotThemesAndJapanese(window,
                QStringLiteral("reused-widths-") + QString::fromLatin1(QTest::currentDataTag()).left(6).remove(QLatin1Char(':')));
    }

    // While the peer is looked up the messages show under the title the list
    // gave; the peer's own name follows. Without a title there is no name to
    // show: the spinner stays until the peer has loaded.
    void bodyShowsUnderTheTitleWhileThePeerLoads()
    {
        QVERIFY(loadHome(1180));
        holdPeers = true;
        QQuickItem *r = nullptr;
        QTRY_VERIFY((r = row(chats[1].id)));
        click(window, r);
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findVisible(window->contentItem(), QStringLiteral("privateChatPage"))));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Sora 0")));
        QCOMPARE(heldPeers.size(), 1);
        QQuickItem *title = findVisible(page, QStringLiteral("chatTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Sora"));
        QVERIFY(!findVisible(page, QStringLiteral("peerLoading")));
        QVERIFY(findVisible(page, QStringLiteral("composerInput")));
        FakeKvHandler::answerLater(heldPeers[0].first, nameOf(M::Contacts::simpleInfoFetched),
            ScreenFake::ok(Json {{"user_id", chats[1].id}, {"nickname", "Sora"}, {"remark", "Sora from class"}}));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Sora from class"));
        QTRY_VERIFY(!Navigation::nearestStack(page)->property("busy").toBool());

        // Another peer in the same page, without a title.
        Navigation::pushPage(row(chats[0].id),
            PageSpec {QStringLiteral("PrivateChatPage"),
                {{QStringLiteral("chatId"), QString::fromLatin1(chats[0].id)}, {QStringLiteral("title"), QString()}}});
        QTRY_COMPARE(heldPeers.size(), 2);
        QTRY_COMPARE(page->property("chatId").toString(), QLatin1String(chats[0].id));
        QTRY_VERIFY(findVisible(page, QStringLiteral("peerLoading")));
        QVERIFY(!findVisible(page, QStringLiteral("messageList")));
        // The old peer's name does not stay in the title.
        QVERIFY(title->property("text").toString() != QStringLiteral("Sora from class"));
        FakeKvHandler::answerLater(heldPeers[1].first, nameOf(M::Contacts::simpleInfoFetched),
            ScreenFake::ok(Json {{"user_id", chats[0].id}, {"nickname", "Mika"}}));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Mika"));
    }

    // Pages made while the app is idle: a tap on a row shows the kept page of
    // its kind with the right conversation and title, over the list or in the
    // panel; a page that leaves its stack is deleted (its conversation closed,
    // the draft saved) and another one is made.
    void pagesMadeAheadOpenTheRightConversation_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop: right-hand panel") << 1180;
        QTest::newRow("narrow: covers the list") << 420;
    }
    void pagesMadeAheadOpenTheRightConversation()
    {
        QFETCH(int, width);
        const bool narrow = width < 900;
        Navigation::setPreparedPages({QStringLiteral("PrivateChatPage"), QStringLiteral("GroupChatPage")});
        QVERIFY(loadHome(width));
        QPointer<QQuickItem> keptPrivate, keptGroup;
        QTRY_VERIFY_WITH_TIMEOUT((keptPrivate = Navigation::preparedPage(QStringLiteral("PrivateChatPage")))
                && (keptGroup = Navigation::preparedPage(QStringLiteral("GroupChatPage"))),
            10000);
        QVERIFY(!keptPrivate->window() && !keptGroup->window());

        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QCOMPARE(page, keptPrivate.data());
        QCOMPARE(Navigation::nearestStack(page)->objectName(),
            narrow ? QStringLiteral("rootStack") : QStringLiteral("rightPanelStack"));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
        auto *state = stateOf<PrivateChatPageState>(page);
        QVERIFY(state);
        QCOMPARE(state->chatId(), QLatin1String(chats[0].id));
        state->composer()->setTextFromCode(QStringLiteral("back soon"));

        if (narrow) {
            QQuickItem *back = findVisible(page, QStringLiteral("backButton"));
            QVERIFY(back);
            click(window, back);
        } else {
            // A group in the panel: the private page goes, the kept group page comes.
            QQuickItem *group = openFromList(chats[2]);
            QVERIFY(group);
            QCOMPARE(group, keptGroup.data());
            auto *groupState = stateOf<GroupChatPageState>(group);
            QVERIFY(groupState);
            QCOMPARE(groupState->chatId(), QLatin1String(chats[2].id));
            QTRY_VERIFY(shownTexts(group).contains(QStringLiteral("from Hikers 0")));
        }
        QTRY_VERIFY(!keptPrivate);
        QVERIFY(fake.calls.filter(nameOf(M::Conversations::updateDraft)).join(' ').contains(QStringLiteral("back soon")));
        // Another one is made for the next open, and shows the next conversation.
        QPointer<QQuickItem> next;
        QTRY_VERIFY_WITH_TIMEOUT((next = Navigation::preparedPage(QStringLiteral("PrivateChatPage"))), 10000);
        QQuickItem *again = openFromList(chats[1]);
        QVERIFY(again);
        QCOMPARE(again, next.data());
        QTRY_VERIFY(shownTexts(again).contains(QStringLiteral("from Sora 0")));
        for (const QString &t : shownTexts(again))
            QVERIFY2(!t.contains(QLatin1String("Mika")), qPrintable(t));
    }

    // A page made ahead holds no empty view while it waits; opened on a conversation without
    // messages it shows one, and not the list.
    void pageMadeAheadShowsAnEmptyConversation()
    {
        const QString empty = QString::fromLatin1(chats[1].id);
        fake.sync.insert(nameOf(M::History::page), [empty](const QString &params) {
            return params.contains(empty) ? ScreenFake::ok(Json::array()) : historyPage(params);
        });
        const auto restore = qScopeGuard([this] { fake.sync.insert(nameOf(M::History::page), historyPage); });
        Navigation::setPreparedPages({QStringLiteral("PrivateChatPage")});
        QVERIFY(loadHome(420));
        QPointer<QQuickItem> kept;
        QTRY_VERIFY_WITH_TIMEOUT((kept = Navigation::preparedPage(QStringLiteral("PrivateChatPage"))), 10000);
        QCoreApplication::processEvents();
        QVERIFY(kept && !kept->findChild<QObject *>(QStringLiteral("emptyView")));
        QQuickItem *page = openFromList(chats[1]);
        QVERIFY(page);
        QCOMPARE(page, kept.data());
        QTRY_VERIFY(findVisible(page, QStringLiteral("emptyView")));
        QVERIFY(!findVisible(page, QStringLiteral("messageList")));
    }

    // A page made ahead is sized for the stack it is likely to go to while the app is
    // idle; whichever stack takes it, it fills that stack, also when the window changed
    // width in between, and follows the stack's size afterwards.
    void pageMadeAheadFillsItsStack_data()
    {
        QTest::addColumn<int>("madeAt");
        QTest::addColumn<int>("openedAt");
        QTest::addColumn<int>("resizedTo");
        QTest::newRow("made and opened in three columns") << 1180 << 1180 << 1300;
        QTest::newRow("made in three columns, opened narrow") << 1180 << 420 << 460;
        QTest::newRow("made and opened narrow") << 420 << 420 << 380;
    }
    void pageMadeAheadFillsItsStack()
    {
        QFETCH(int, madeAt);
        QFETCH(int, openedAt);
        QFETCH(int, resizedTo);
        Navigation::setPreparedPages({QStringLiteral("PrivateChatPage")});
        QVERIFY(loadHome(madeAt));
        QPointer<QQuickItem> kept;
        QTRY_VERIFY_WITH_TIMEOUT((kept = Navigation::preparedPage(QStringLiteral("PrivateChatPage"))), 10000);
        QVERIFY(kept->width() > 0 && kept->height() > 0);
        window->setWidth(openedAt);
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QCOMPARE(page, kept.data());
        QQuickItem *stack = Navigation::nearestStack(page);
        QVERIFY(stack);
        QCOMPARE(stack->objectName(),
            openedAt < 900 ? QStringLiteral("rootStack") : QStringLiteral("rightPanelStack"));
        QTRY_COMPARE(page->size(), stack->size());
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
        window->setWidth(resizedTo);
        QTRY_COMPARE(page->size(), stack->size());
        if (openedAt < 900)
            QTRY_COMPARE(page->width(), qreal(resizedTo));
    }

    // Bad input: no conversation to switch to changes nothing.
    void switchWithoutAChatIdChangesNothing()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QTRY_VERIFY(state->model()->count() > 0);
        const int rows = state->model()->count();
        fake.calls.clear();
        QVariant done;
        const QVariantMap noChat {{QStringLiteral("chatId"), QString()}};
        QVERIFY(QMetaObject::invokeMethod(
            page, "reopen", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, QVariant(noChat))));
        QCOMPARE(done.toBool(), false);
        QCOMPARE(state->chatId(), QStringLiteral("peer-000a"));
        QCOMPARE(state->model()->count(), rows);
        QVERIFY(fake.calls.filter(nameOf(M::Conversations::updateDraft)).isEmpty());
    }
};

QUILLMERE_TEST(ConversationReuse)
#include "tst_conversation_reuse.moc"
