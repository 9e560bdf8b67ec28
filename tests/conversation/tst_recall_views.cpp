// A recall reaches every copy of the message on the screen, against the local core with a
// quillmere-peer friend: the reply bar over a message the peer recalls closes and says so, and
// the reply sent after carries none of its words in either store; the gallery open on a picture
// the peer recalls closes.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"
#include "ui/Toast.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

namespace {

constexpr int kRecallWait = 10000;

QString jsonText(const Json &j, const char *key)
{
    return j.is_object() && j.contains(key) && j[key].is_string()
        ? QString::fromStdString(j[key].get<std::string>())
        : QString();
}

} // namespace

class RecallViews : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    QQuickWindow *chat = nullptr;

    PrivateChatPageState *chatState() const
    {
        return chat->findChild<PrivateChatPageState *>(QStringLiteral("privateChatState"));
    }
    // The peer's message, once the open conversation shows it; its key.
    QString arrives(const Json &sent)
    {
        if (sent.value("code", -1) != 0)
            return QString();
        const QString key = ChatHistoryModel::keyOf(ren.userId(), jsonText(sent["data"], "client_message_id"));
        const bool shown = QTest::qWaitFor(
            [&] {
                const Message *m = chatState()->history().find(key);
                return m && (m->contentType != QLatin1String("image") || m->isImageReady());
            },
            kRecallWait);
        return shown ? key : QString();
    }
    bool peerRecalls(const QString &key)
    {
        const Json answer = ren.run(QStringLiteral("recall %1 %2").arg(env.me, key.section(':', 1)));
        return !answer.contains("code") || answer["code"] == 0;
    }
    // Every stored copy of the message whose text contains piece, on both sides.
    QList<Json> bothCopies(const QString &piece)
    {
        QList<Json> out;
        for (const Json &m : env.storedMessages(ren.userId(), 50))
            if (jsonText(m, "content").contains(piece))
                out << m;
        for (const Json &m : ren.call(M::History::page, Json {{"chat_id", env.me.toStdString()}, {"limit", 50}}))
            if (jsonText(m, "content").contains(piece))
                out << m;
        return out;
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        const qsizetype before = env.engine->rootObjects().size();
        env.engine->loadData(pageWindowQml(
            QStringLiteral("PrivateChatPage { chatId: \"%1\"; title: \"%2\" }").arg(ren.userId(), ren.nickname()),
            480, 760));
        QVERIFY(env.engine->rootObjects().size() > before);
        chat = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
        QVERIFY(chat && QTest::qWaitForWindowExposed(chat));
        QTRY_VERIFY_WITH_TIMEOUT(chatState() && chatState()->ready(), kRecallWait);
    }
    void cleanupTestCase()
    {
        ren.stop();
        env.stop();
    }

    // Writing a reply to a message that the peer then recalls: the bar closes and says the
    // message was recalled; what is sent after is no reply to its words, on either side.
    void replyBarClosesWhenItsMessageIsRecalled()
    {
        const QString words = QStringLiteral("wordstotakeback");
        const QString key = arrives(ren.run(QStringLiteral("send %1 %2").arg(env.me, words)));
        QVERIFY(!key.isEmpty());
        chatState()->replyTo(key);
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = anywhere(chat, "replyBar")));
        QCOMPARE(PageTest::findItem(bar, QStringLiteral("replyBarText"))->property("text").toString(), words);

        QVERIFY(peerRecalls(key));
        QTRY_VERIFY_WITH_TIMEOUT(!anywhere(chat, "replyBar"), kRecallWait);
        QVERIFY(!chatState()->composer()->hasReply());
        QCOMPARE(ConversationCore::toast(), QStringLiteral("Ren recalled a message"));

        QQuickItem *input = anywhere(chat, "composerInput");
        QVERIFY(input);
        input->forceActiveFocus();
        for (const QChar c : QStringLiteral("answered"))
            QTest::keyClick(chat, c.toLatin1());
        QTRY_COMPARE(chatState()->composer()->text(), QStringLiteral("answered"));
        QTest::keyClick(chat, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(bothCopies(QStringLiteral("answered")).size(), 2, kRecallWait);
        for (const Json &copy : bothCopies(QStringLiteral("answered")))
            QVERIFY2(!jsonText(copy, "metadata").contains(words), copy.dump().c_str());
    }

    // The gallery open on a picture that the peer recalls closes: the picture is gone from
    // this device, and nothing of it is shown or offered for saving.
    void galleryClosesWhenItsPictureIsRecalled()
    {
        const QString path = env.dir("pictures/harbour.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(path));
        const QString key
            = arrives(ren.run(QStringLiteral("send-file %1 %2 image").arg(env.me, path), 20000));
        QVERIFY(!key.isEmpty());
        chatState()->pager()->openImageFromList(chatState()->page(), key);
        QTRY_VERIFY(anywhere(chat, "gallerySave"));

        QVERIFY(peerRecalls(key));
        QTRY_VERIFY_WITH_TIMEOUT(!anywhere(chat, "gallerySave"), kRecallWait);
        QTRY_VERIFY(!chat->findChild<QObject *>(QStringLiteral("imageGallery")));
    }
};

QUILLMERE_TEST(RecallViews)
#include "tst_recall_views.moc"
