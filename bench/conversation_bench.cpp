// The conversation screen's state with a conversation of 10,000 stored
// messages: from the open call to the first page in the model, and a pushed
// message reaching the open model of 10,000 rows. The store is a fake core
// that answers the history reads from 10,000 prepared messages (newest
// first, as the local core does), so only the client's work is timed.
#include "FakeHandler.h"
#include "TestMethods.h"
#include "models/Global.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"
#include "gen_l10n/L10n.h"

#include "BenchSupport.h"

#include <QGuiApplication>

#include <memory>
#include <vector>

namespace {

const int stored = benchSize(10000, 300);
const QString peer = QStringLiteral("peer-0123456789abcdef0123456789abcdef");
const QString me = QStringLiteral("me-0123456789abcdef0123456789abcdef");

Json message(int i)
{
    Json m = Json::object();
    m["id"] = i + 1;
    m["chat_id"] = peer.toStdString();
    m["chat_type"] = "P";
    m["sender_id"] = (i % 2 ? me : peer).toStdString();
    m["client_message_id"] = "cm-" + std::to_string(i) + "-0123456789abcdef";
    Json content = {{"text", "Message number " + std::to_string(i) + ", a sentence of some length"}};
    m["content"] = content.dump();
    m["content_type"] = "text";
    m["timestamp"] = qint64(1700000000000) + qint64(i) * 1000;
    m["reply_to_message_id"] = 0;
    m["metadata"] = i % 10 == 0 ? R"({"reactions":{"👍":{"u1":1}}})" : "";
    m["status"] = "";
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    User self;
    self.userId = me;
    self.nickname = QStringLiteral("Me");
    Global::setCurrentUser(self);

    // Newest first, as the store answers.
    std::vector<Json> store;
    store.reserve(stored);
    for (int i = stored - 1; i >= 0; --i)
        store.push_back(message(i));

    FakeHandler fake;
    fake.onCall = [&](const QString &method, const QString &params) {
        Json answer {{"code", 0}, {"message", ""}, {"data", nullptr}};
        if (isMethod(method, M::History::page)) {
            const Json p = Json::parse(params.toStdString());
            const int limit = p.value("limit", 50);
            Json page = Json::array();
            for (int i = 0; i < limit && i < int(store.size()); ++i)
                page.push_back(store[size_t(i)]);
            answer["data"] = std::move(page);
        }
        return answer;
    };
    setHandler(&fake);

    std::unique_ptr<PrivateChatPageState> state;
    measure(
        "open a conversation of 10,000 messages: the open call to the first page in the model",
        [&](int) {
            state.reset();
            state = std::make_unique<PrivateChatPageState>();
            state->setChatId(peer);
            state->setTitle(QStringLiteral("Peer"));
        },
        [&](int) {
            state->start();
            if (state->history().count() != 50)
                qFatal("the first page did not arrive");
        });

    // The open model holding all 10,000 messages.
    QList<Message> all;
    all.reserve(stored);
    for (const Json &m : store)
        all << Message::fromJson(m);
    state->model()->setMessages(all);
    if (state->history().count() != stored)
        qFatal("the model does not hold every message");
    std::vector<Message> pushed;
    for (int i = 0; i < runs; ++i)
        pushed.push_back(Message::fromJson(message(stored + i)));
    measure(
        "a pushed message reaching the open model at 10,000 rows",
        [&](int) {},
        [&](int i) { state->pager()->mergeIncomingMessages({pushed[size_t(i)]}); });
    if (state->history().count() != stored + runs)
        qFatal("a pushed message was not inserted");

    // A pushed change of a loaded message (a delivery tick, a reaction).
    measure(
        "a pushed change of a loaded message at 10,000 rows",
        [&](int) {},
        [&](int i) {
            Message m = state->history().at(100 + i);
            m.deliveredAt = 1;
            state->pager()->mergeIncomingMessages({m});
        });

    state.reset();
    setHandler(nullptr);
    return 0;
}
