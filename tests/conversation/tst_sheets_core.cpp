// A message's sheets against the local core: the detail of a sent and of a
// received message, and a send that failed shown in its sheet with the
// core's reason, then sent again from it once the network takes it.

#include "ConversationCore.h"
#include "conversation/PrivateChatPageState.h"

#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

#include "TestRegistry.h"

namespace {

bool networkSql(const QString &dir, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((dir + QStringLiteral("/network.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

class SheetsWithCore : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;

    // The key of the newest row whose text is text, or "".
    static QString keyOf(const ChatHistoryModel &model, const QString &text)
    {
        for (int i = 0; i < model.count(); ++i)
            if (model.data(model.index(i), ChatHistoryModel::TextRole).toString() == text)
                return ChatHistoryModel::keyOf(
                    model.data(model.index(i), ChatHistoryModel::SenderIdRole).toString(),
                    model.data(model.index(i), ChatHistoryModel::ClientMessageIdRole).toString());
        return QString();
    }
    static QString statusOf(const ChatHistoryModel &model, const QString &key)
    {
        const Message *m = model.find(key);
        return m ? m->status : QString();
    }

private slots:
    void initTestCase()
    {
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        ren.stop();
        env.stop();
    }

    // Ren's message: a private one, so its Delivered row shows; it is signed;
    // the identifiers are the message's own.
    void detailOfAReceivedMessage()
    {
        QCOMPARE(ren.run(QStringLiteral("send %1 on the ridge by noon").arg(env.me)).value("code", -1), 0);
        auto state = env.openPrivate(ren);
        QVERIFY(state);
        QString key;
        QTRY_VERIFY_WITH_TIMEOUT(!(key = keyOf(state->history(), QStringLiteral("on the ridge by noon"))).isEmpty(),
            ConversationCore::eventWait);
        MessageSheets *sheets = state->sheets();
        QSignalSpy shown(sheets, &MessageSheets::detailShown);
        QVERIFY(sheets->showMessageDetail(key));
        QCOMPARE(shown.count(), 1);
        const QVariantMap detail = sheets->detail();
        QVERIFY(detail.value("showDelivered").toBool());
        // Signed by Ren's core, and as stored it holds.
        QCOMPARE(detail.value("signature").toString(), QStringLiteral("verified"));
        QVERIFY(!detail.value("fingerprint").toString().isEmpty());
        QStringList values;
        for (const QVariant &r : detail.value("moreRows").toList())
            values << r.toMap().value("label").toString() + '=' + r.toMap().value("value").toString();
        QVERIFY2(values.contains(QStringLiteral("Chat type=Private chat")), qPrintable(values.join('|')));
        QVERIFY(values.contains(QStringLiteral("Message type=Text")));
        QVERIFY(values.contains(QStringLiteral("Sender=") + ren.userId()));
        QVERIFY(values.contains(QStringLiteral("Message ID=") + key.section(':', 1)));
    }

    // The network refuses the send: the row fails with the core's reason;
    // its sheet offers Resend; once the network takes items, Resend sends it
    // and Ren gets it once.
    void failedSendResentFromItsSheet()
    {
        auto state = env.openPrivate(ren);
        QVERIFY(state);
        QVERIFY(networkSql(env.dir("network"),
            "CREATE TRIGGER refuse_items BEFORE INSERT ON mailbox"
            " BEGIN SELECT RAISE(ABORT, 'the directory refuses items'); END"));
        state->composer()->setText(QStringLiteral("rope is in the car"));
        QSignalSpy finished(state.get(), &ConversationController::sendFinished);
        state->send();
        QVERIFY(finished.wait(ConversationCore::eventWait));
        QCOMPARE(finished.first().first().toBool(), false);
        QString key;
        QTRY_VERIFY_WITH_TIMEOUT(!(key = keyOf(state->history(), QStringLiteral("rope is in the car"))).isEmpty(),
            ConversationCore::eventWait);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(state->history(), key), QStringLiteral("failed"),
            ConversationCore::eventWait);

        MessageSheets *sheets = state->sheets();
        QSignalSpy failedSheet(sheets, &MessageSheets::failedSheetShown);
        sheets->open(QStringLiteral("failed"), key);
        QTRY_COMPARE(failedSheet.count(), 1);
        QCOMPARE(failedSheet.first().at(0).toString(), key);
        QVERIFY(failedSheet.first().at(1).toBool()); // a text of now: Resend offered
        QSignalSpy details(sheets, &MessageSheets::errorDetailsShown);
        sheets->showErrorDetails(key);
        QTRY_COMPARE(details.count(), 1);
        QCOMPARE(details.first().at(1).toString(),
            QStringLiteral("The message could not be sent. Please try again."));
        QVERIFY(details.first().at(2).toBool());
        // The detail of one's own undelivered message.
        QVERIFY(sheets->showMessageDetail(key));
        QCOMPARE(sheets->detail().value("delivered").toString(), QStringLiteral("Waiting for delivery"));

        QVERIFY(networkSql(env.dir("network"), "DROP TRIGGER refuse_items"));
        ren.run("drain");
        sheets->resend(key);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(state->history(), key), QStringLiteral("sent"),
            ConversationCore::eventWait);
        const Json theirs = ren.run(QStringLiteral("wait chatMessageNew %1").arg(ConversationCore::eventWait),
            ConversationCore::eventWait + 2000);
        QCOMPARE(QString::fromStdString(theirs["payload"][0].value("client_message_id", std::string())),
            key.section(':', 1));
        QVERIFY(!state->history().find(key)->isFailed());
    }
};

QUILLMERE_TEST(SheetsWithCore)

#include "tst_sheets_core.moc"
