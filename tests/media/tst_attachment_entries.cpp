// The attachment menu's contact-card entry, clicked as a user does in a conversation that sits
// in a stack: it opens the contact card screen for that conversation, in both kinds.

#include "PageTestSupport.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"
#include "conversation/attachments/ChatAttachments.h"
#include "gen_l10n/L10n.h"
#include "ui/Navigation.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>

using namespace PageTest;

class AttachmentEntriesTest : public QObject
{
    Q_OBJECT
    ScreenFake fake;

    // A window whose stack's page holds the conversation's attachment views, once shown.
    static QQuickWindow *openAttachments(QQmlApplicationEngine &engine, ConversationController *state)
    {
        // The context property has to exist before loadData, because the ChatAttachmentViews
        // binding reads fixtureState while the component is being created.
        engine.rootContext()->setContextProperty("fixtureState", state);
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 600; height: 800
                StackView { objectName: "rootStack"; anchors.fill: parent
                    initialItem: Item { objectName: "chatPage"
                        ChatAttachmentViews { chatState: fixtureState } } }
            })");
        // value(0) yields nullptr when loading produced no root object, and qobject_cast yields
        // nullptr when that object is not a window, so a broken load ends in the caller's QVERIFY
        // instead of a crash.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        // A window that never becomes exposed also counts as a failure, so no test searches items
        // in a window that was never shown.
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The fake is installed once for every slot and removed again in cleanupTestCase.
        prepareQml();
        setHandler(&fake);
    }
    void cleanupTestCase() { setHandler(nullptr); }

    // Each row picks the state class through the bool and gives the convType that the card screen
    // must report: P for a private conversation and G for a group.
    void contactCardOpensTheCardScreen_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("convType");
        QTest::newRow("private") << false << "P";
        QTest::newRow("group") << true << "G";
    }
    void contactCardOpensTheCardScreen()
    {
        QFETCH(bool, group);
        // The state is held through the ConversationController base, so one body covers both
        // conversation kinds.
        std::unique_ptr<ConversationController> state;
        if (group)
            state = std::make_unique<GroupChatPageState>();
        else
            state = std::make_unique<PrivateChatPageState>();
        // The id chat-7 must arrive unchanged at the pushed card screen.
        state->setChatId(QStringLiteral("chat-7"));

        // The card entry sits after the file (and the poll) entries, right before the drawing.
        QStringList ids;
        for (const QVariant &entry : state->attachments()->menuEntries())
            ids << entry.toMap().value(QStringLiteral("id")).toString();
        // indexOf gives -1 for a missing id, and QStringList::value gives an empty string past the
        // end, so a missing or last-placed card entry fails the checks below instead of reading
        // out of range.
        const qsizetype card = ids.indexOf(QStringLiteral("contactCard"));
        QVERIFY2(card > ids.indexOf(QStringLiteral("file")), qPrintable(ids.join(',')));
        QCOMPARE(ids.value(card + 1), QStringLiteral("drawing"));
        // Only the group state offers a poll entry.
        QCOMPARE(ids.contains(QStringLiteral("poll")), group);

        QQmlApplicationEngine engine;
        QQuickWindow *window = openAttachments(engine, state.get());
        QVERIFY(window);
        QQuickItem *stack = findItem(window, QStringLiteral("rootStack"));
        // Registers the window's StackView with Navigation, so the depth and currentPage checks
        // read this stack; it is reset to nullptr at the end of the slot.
        Navigation::setRootStack(stack);
        state->setPage(findItem(window, QStringLiteral("chatPage")));

        state->attachments()->openMenu();
        QQuickItem *entry = nullptr;
        // The assignment inside the condition keeps the found entry for the click, and the retry
        // waits until it is both created and visible.
        QTRY_VERIFY((entry = findItem(window, QStringLiteral("attachmentEntry_contactCard")))
            && entry->isVisible());
        QObject *menu = window->findChild<QObject *>(QStringLiteral("attachmentMenu"));
        // The click waits until the menu reports itself opened, so it lands on a settled entry.
        QTRY_VERIFY(menu && menu->property("opened").toBool());
        click(entry);
        // Depth 2 means the chat page plus exactly one pushed screen.
        QTRY_COMPARE(Navigation::depth(stack), 2);
        QQuickItem *page = Navigation::currentPage(stack);
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("sendContactCardPage"));
        QCOMPARE(page->property("chatId").toString(), QStringLiteral("chat-7"));
        QTEST(page->property("convType").toString(), "convType");
        // Chat mode: one card per picked friend into this conversation.
        QVERIFY(page->property("contactUserId").toString().isEmpty());
        // Choosing the entry also dismisses the menu.
        QTRY_VERIFY(!menu->property("visible").toBool());
        Navigation::setRootStack(nullptr);
    }

    // The open menu, then the language switched: every entry reads in the new language, as a
    // menu opened afterwards does.
    void entriesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Japanese") << "ja";
        QTest::newRow("Traditional Chinese") << "zh_TW";
        QTest::newRow("Korean") << "ko";
    }
    void entriesFollowTheLanguage()
    {
        QFETCH(QString, locale);
        // The guard puts English back when the slot returns, including on a failed check, so later
        // tests read English text.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        GroupChatPageState state;
        state.setChatId(QStringLiteral("chat-8"));
        QQmlApplicationEngine engine;
        QQuickWindow *window = openAttachments(engine, &state);
        QVERIFY(window);
        Navigation::setRootStack(findItem(window, QStringLiteral("rootStack")));
        // Clears the root stack on every way out of the slot.
        const auto unset = qScopeGuard([] { Navigation::setRootStack(nullptr); });
        state.setPage(findItem(window, QStringLiteral("chatPage")));

        // Walks breadth first under the entry and returns the text of its first QQuickText; a
        // missing entry or an entry without text gives an empty string.
        const auto shownTitle = [window](const char *id) {
            QQuickItem *entry = findItem(window, QStringLiteral("attachmentEntry_") + QLatin1String(id));
            QList<QQuickItem *> queue {entry};
            while (entry && !queue.isEmpty()) {
                QQuickItem *item = queue.takeFirst();
                if (item->inherits("QQuickText"))
                    return item->property("text").toString();
                queue += item->childItems();
            }
            return QString();
        };
        using Title = QString (AppLocalizations::*)() const;
        // Pairs each entry id with the AppLocalizations getter of its title; the getters are
        // called on whichever translation object is current.
        const std::pair<const char *, Title> entries[] = {{"photos", &AppLocalizations::selectPhotosUpTo6},
            {"video", &AppLocalizations::sendVideo}, {"file", &AppLocalizations::sendFile},
            {"poll", &AppLocalizations::createPoll}, {"contactCard", &AppLocalizations::contactCard},
            {"drawing", &AppLocalizations::drawing}};

        state.attachments()->openMenu();
        QObject *menu = window->findChild<QObject *>(QStringLiteral("attachmentMenu"));
        QTRY_VERIFY(menu && menu->property("opened").toBool());
        // The English title before the switch shows the baseline the change must move away from.
        QCOMPARE(shownTitle("file"), QStringLiteral("Send File"));

        L10n::instance().setLocaleCode(locale);
        const AppLocalizations &tr = L10n::instance().tr();
        // Makes sure the chosen locale really translates this title, so the comparisons below
        // cannot pass on English text left in place.
        QVERIFY(tr.sendFile() != QLatin1String("Send File"));
        for (const auto &[id, title] : entries)
            QTRY_COMPARE(shownTitle(id), (tr.*title)());
        screenshotThemes(window, QStringLiteral("attachment-menu-") + locale);

        // Closing and reopening checks that a freshly opened menu also reads in the new language;
        // this time the titles are compared without waiting.
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
        state.attachments()->openMenu();
        QTRY_VERIFY(menu->property("opened").toBool());
        for (const auto &[id, title] : entries)
            QCOMPARE(shownTitle(id), (tr.*title)());
    }
};

QUILLMERE_TEST(AttachmentEntriesTest)
#include "tst_attachment_entries.moc"
