// The helpers of a conversation screen need no more of it than its context:
// attachments over a stand-in conversation follow what it says (its kind,
// whether sends are held, whether it closed).

#include "services/ConversationContext.h"
#include "conversation/attachments/ChatAttachments.h"
#include "gen_l10n/L10n.h"

#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

namespace {

// A conversation as the helpers see it, answering what the test sets.
class StandInConversation : public ConversationContext
{
public:
    QString chatId() const override { return QStringLiteral("chat-1"); }
    bool isGroup() const override { return group; }
    QQuickItem *page() const override { return nullptr; }
    bool closed() const override { return isClosed; }
    bool sendHeld() const override { return held; }
    bool mayStartOtherSend() override
    {
        ++asked;
        return !held;
    }
    bool mayStartPictureSend() override
    {
        ++warned;
        return !held;
    }
    void recordSend() override { ++succeeded; }
    void tellSendRefused(const RespData<Json> &answer) override { refusals << answer.message; }

    bool group = false;
    bool isClosed = false;
    bool held = false;
    int asked = 0;
    int warned = 0;
    int succeeded = 0;
    QStringList refusals;
};

QStringList entryIds(const ChatAttachments &attachments)
{
    QStringList out;
    for (const QVariant &e : attachments.menuEntries())
        out << e.toMap().value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

class TestConversationContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { L10n::instance().setLocaleCode(QStringLiteral("en")); }

    void kindAndConvType_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("convType");
        QTest::addColumn<bool>("pollOffered");
        QTest::newRow("private: no poll") << false << "P" << false;
        QTest::newRow("group: a poll") << true << "G" << true;
    }
    void kindAndConvType()
    {
        QFETCH(bool, group);
        QFETCH(QString, convType);
        QFETCH(bool, pollOffered);
        StandInConversation conversation;
        conversation.group = group;
        QCOMPARE(conversation.convType(), convType);
        ChatAttachments attachments(&conversation);
        QCOMPARE(entryIds(attachments).contains(QStringLiteral("poll")), pollOffered);
        QCOMPARE(entryIds(attachments).first(), QStringLiteral("photos"));
    }

    // Held sends: the menu does not open, and each refused send asks the conversation to say
    // why; free sends ask nothing.
    void heldSendsOpenNothing_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("free") << false;
    }
    void heldSendsOpenNothing()
    {
        QFETCH(bool, held);
        StandInConversation conversation;
        conversation.held = held;
        ChatAttachments attachments(&conversation);
        QSignalSpy menu(&attachments, &ChatAttachments::menuRequested);
        attachments.openMenu();
        QCOMPARE(menu.count(), held ? 0 : 1);
        QCOMPARE(attachments.refuseWhileHeld(), held);
        QCOMPARE(conversation.asked, held ? 1 : 0);
        QCOMPARE(conversation.refuseWhileHeld(), held);
        QCOMPARE(conversation.asked, held ? 2 : 0);
        // Pictures ask the picture check (its warning), not the other one.
        QCOMPARE(conversation.refusePictureWhileHeld(), held);
        QCOMPARE(conversation.warned, held ? 1 : 0);
        QCOMPARE(conversation.asked, held ? 2 : 0);
        QCOMPARE(conversation.succeeded, 0);
    }
};

QUILLMERE_TEST(TestConversationContext)
#include "tst_conversation_context.moc"
