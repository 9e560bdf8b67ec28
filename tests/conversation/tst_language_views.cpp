// An open conversation when the interface language changes: the texts its rows were given from
// the message table (the recalled and burned lines, a reply's quote of a photo) are shown in the
// new language in place, without a reload, with the same rows at the same place.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "conversation/ChatHistoryModel.h"
#include "gen_l10n/L10n.h"
#include "ui/Navigation.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Newest first: a reply quoting the photo below it, a burned message, a recalled one, the photo.
Json history(qint64 now)
{
    Json reply = ScreenFake::mikaText("peer-0001", "m5", "that one, by the lighthouse", now - 5000);
    reply["reply_to_message_id"] = -1;
    const Json quote {{"reply_to_sender_id", "peer-0001"}, {"reply_to_client_message_id", "m2"},
        {"reply_to_sender_name", "Mika"}, {"reply_to_content_snippet", ""},
        {"reply_quote_text", ""}};
    reply["metadata"] = Json {{"reply_metadata", quote}}.dump();
    Json burned = ScreenFake::mikaText("peer-0001", "m4", "", now - 6000);
    burned["status"] = "burned";
    Json recalled = ScreenFake::mikaText("peer-0001", "m3", "oops", now - 7000);
    recalled["status"] = "recalled";
    Json photo = ScreenFake::mikaText("peer-0001", "m2", "", now - 8000);
    photo["content_type"] = "image";
    return Json::array({reply, burned, recalled, photo,
        ScreenFake::mikaText("peer-0001", "m1", "look", now - 9000)});
}

QStringList shownTexts(QQuickItem *root, const char *name)
{
    QStringList out;
    for (QQuickItem *i : shownAll(root, QString::fromLatin1(name)))
        out << i->property("text").toString();
    out.sort();
    return out;
}

} // namespace

class ConversationLanguageViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;
    Json rows = Json::array();

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        PageTest::signInTestUser();
        rows = history(QDateTime::currentMSecsSinceEpoch());
        fake.answerChatWithMika(rows);
        fake.answerListWithMika("look");
    }
    void cleanupTestCase() { pages.finish(); }

    // The shown lines become the new table's words, and come back in English; only the rows whose
    // texts changed are redrawn, for those texts, and nothing is asked of the core again.
    void openConversationFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("recalled");
        QTest::addColumn<QString>("burned");
        QTest::addColumn<QString>("photo");
        QTest::newRow("ja") << "ja"
                            << "Mikaがメッセージの送信を取り消しました"
                            << "This message has been burned"
                            << "📷 写真";
        QTest::newRow("zh") << "zh"
                            << "Mika 撤回了一条消息"
                            << "此消息已焚毁"
                            << "📷 照片";
    }
    void openConversationFollowsTheLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, recalled);
        QFETCH(QString, burned);
        QFETCH(QString, photo);
        const auto restore
            = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QQuickItem *chat = nullptr;
        QPointer<QQuickWindow> window
            = PageTest::openChatFromList(pages, QStringLiteral("MessageListPage {}"), 480, &chat);
        const auto close = qScopeGuard([&] {
            Navigation::setRootStack(nullptr);
            delete window;
        });
        QVERIFY(window);
        QVERIFY2(chat, "the conversation did not open from its row");
        QQuickItem *list = findVisible(chat, QStringLiteral("messageList"));
        QVERIFY(list);
        const QStringList english {QStringLiteral("Mika recalled a message"),
            QStringLiteral("This message has been burned")};
        QTRY_COMPARE(shownTexts(list, "recalledPlaceholder"), english);
        QTRY_COMPARE(
            shownTexts(list, "replyQuoteSnippet"), QStringList {QStringLiteral("📷 Photo")});

        auto *model
            = qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>());
        QVERIFY(model);
        const int count = model->rowCount();
        QQuickItem *reply = nullptr;
        QMetaObject::invokeMethod(
            list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, reply), Q_ARG(int, 0));
        QVERIFY(reply);
        const QPointer<QQuickItem> replyItem = reply;
        // The newest row's place above the list's bottom edge: the list stays at its end.
        const auto newestGap = [list, &replyItem] {
            if (!replyItem)
                return -1.0;
            return list->height() - replyItem->mapToItem(list, QPointF(0, replyItem->height())).y();
        };
        const qreal gap = newestGap();
        const int pagesAsked = fake.count(nameOf(M::History::page));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        QStringList lines {recalled, burned};
        lines.sort();
        QVERIFY(L10n::instance().setLocaleCode(code));
        QTRY_COMPARE(shownTexts(list, "recalledPlaceholder"), lines);
        QTRY_COMPARE(shownTexts(list, "replyQuoteSnippet"), QStringList {photo});
        PageTest::screenshot(window, QStringLiteral("conversation-language-%1").arg(code));

        // The same rows, where they were, redrawn for the table's texts alone.
        QCOMPARE(model->rowCount(), count);
        QCOMPARE(reset.count() + removed.count() + inserted.count(), 0);
        QCOMPARE(fake.count(nameOf(M::History::page)), pagesAsked);
        QVERIFY(replyItem);
        QQuickItem *now = nullptr;
        QMetaObject::invokeMethod(
            list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, now), Q_ARG(int, 0));
        QCOMPARE(now, replyItem.data());
        QTRY_VERIFY2(qAbs(newestGap() - gap) < 0.5, qPrintable(QString::number(newestGap() - gap)));
        QVERIFY(!changed.isEmpty());
        const QList<int> tableRoles {ChatHistoryModel::TextRole,
            ChatHistoryModel::ReplySenderNameRole, ChatHistoryModel::ReplyTextRole,
            ChatHistoryModel::BurnRole};
        QSet<int> redrawn;
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            const auto roles = signal.at(2).value<QList<int>>();
            QCOMPARE(roles, tableRoles);
            for (int r = signal.at(0).toModelIndex().row(); r <= signal.at(1).toModelIndex().row();
                 ++r)
                redrawn.insert(r);
        }
        // The reply, the burned and the recalled lines; the photo and the plain text keep theirs
        // (the burned line reads the same in Japanese).
        QSet<int> expected {0, 2};
        if (burned != english.at(1))
            expected.insert(1);
        QCOMPARE(redrawn, expected);

        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QTRY_COMPARE(shownTexts(list, "recalledPlaceholder"), english);
        QTRY_COMPARE(
            shownTexts(list, "replyQuoteSnippet"), QStringList {QStringLiteral("📷 Photo")});
        QCOMPARE(model->rowCount(), count);
        QCOMPARE(fake.count(nameOf(M::History::page)), pagesAsked);
        if (code == QLatin1String("ja"))
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("conversation-language"));
    }
};

QUILLMERE_TEST(ConversationLanguageViews)
#include "tst_language_views.moc"
