#pragma once

// The conversations of the reuse tests, their stored messages as the fake core answers them,
// and what of their rows the message list draws.

#include "QuickItems.h"
#include "ScreenFake.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

struct Chat
{
    const char *id;
    const char *name;
    bool group;
    // Texts of that many words (the first of them naming the conversation); 0: "from <name> <i>".
    int words = 0;
};

const Chat chats[] = {
    {"peer-000a", "Mika", false},
    {"peer-000b", "Sora", false},
    {"group-000c", "Hikers", true},
    {"group-000d", "Chess club", true},
    // Rows with every part a bubble may have.
    {"peer-000e", "Yui", false},
    // Long texts and short ones.
    {"peer-000f", "Kaito", false, 40},
    {"peer-0010", "Nao", false, 1},
    {"group-0011", "Climbers", true, 40},
    {"group-0012", "Runners", true, 1},
};
const Chat &richChat = chats[4];

const Chat *chatOf(const std::string &id)
{
    for (const Chat &c : chats) {
        if (id == c.id)
            return &c;
    }
    return nullptr;
}

// Message i of a conversation (0 the newest): its text names the conversation.
Json reuseMessage(const Chat &c, int i)
{
    const qint64 ts = 1700000000000 - qint64(i) * 1000;
    Json m = Json::object();
    m["id"] = i + 1;
    m["chat_id"] = c.id;
    m["chat_type"] = c.group ? "G" : "P";
    m["sender_id"] = i % 2 ? "me-0001" : (c.group ? "member-0001" : c.id);
    m["client_message_id"] = std::string("cm-") + c.id + "-" + std::to_string(100000 + i);
    std::string text = std::string("from ") + c.name + " " + std::to_string(i);
    if (c.words == 1)
        text = std::string(c.name) + std::to_string(i);
    for (int w = 1; w < c.words - i % 7; ++w)
        text += w % 5 ? " word" : " longerword";
    m["content"] = Json {{"text", text}}.dump();
    m["content_type"] = "text";
    m["timestamp"] = ts;
    m["server_timestamp"] = ts;
    m["server_message_id"] = "srv-" + std::to_string(i);
    m["reply_to_message_id"] = 0;
    m["metadata"] = "";
    m["status"] = "sent";
    m["asset_file_id"] = "";
    m["asset_status"] = "";
    if (&c == &richChat) {
        const bool mine = i % 2 == 1;
        if (i % 3 == 0)
            m["metadata"] = Json {{"reply_metadata",
                                      {{"reply_to_sender_id", c.id},
                                          {"reply_to_client_message_id",
                                              std::string("cm-") + c.id + "-" + std::to_string(100000 + i + 5)},
                                          {"reply_to_sender_name", c.name},
                                          {"reply_to_content_snippet", "quoted " + std::to_string(i)},
                                          {"reply_quote_text", ""}}}}
                                .dump();
        else if (i % 4 == 1)
            m["metadata"] = Json {{"reactions", {{"👍", {{c.id, 1}}}}}}.dump();
        if (i % 5 == 2)
            m["status"] = "edited";
        if (mine && i % 4 == 3)
            m["delivered_at"] = 1700000000000 - qint64(i) * 1000 + 500;
    }
    return m;
}

constexpr int storedPerChat = 200;

// "storage.getMessages": newest first, older than the cursor when one is given.
Json historyPage(const QString &params)
{
    const Json p = Json::parse(params.toStdString(), nullptr, false);
    const Chat *c = p.is_object() ? chatOf(p.value("chat_id", std::string())) : nullptr;
    if (!c)
        return ScreenFake::fail(100, "unknown chat");
    const int limit = p.value("limit", 50);
    int from = 0;
    if (p.contains("less_than_ts"))
        from = int((1700000000000 - p["less_than_ts"].get<qint64>()) / 1000) + 1;
    Json out = Json::array();
    for (int i = from; i < storedPerChat && int(out.size()) < limit; ++i)
        out.push_back(reuseMessage(*c, i));
    return ScreenFake::ok(out);
}


// Whether the list holds this bubble as its item for the bubble's row. An item the list let go
// of while something still held it is neither destroyed nor pooled: the list stops drawing it
// (culls it) and it keeps the row and text it had, visible by its property alone.
bool heldByView(QQuickItem *bubble)
{
    QQuickItem *list = bubble->parentItem() ? bubble->parentItem()->parentItem() : nullptr;
    if (!list || list->objectName() != QLatin1String("messageList"))
        return false;
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
        Q_ARG(int, bubble->property("index").toInt()));
    return item == bubble;
}

// The bubbles the list draws: a row's item kept for reuse (its index -1)
// stays in the list out of sight until a new row takes it.
QList<QQuickItem *> drawnBubbles(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *b : shownAll(root, QStringLiteral("messageBubble"))) {
        if (b->property("index").toInt() >= 0 && heldByView(b))
            out << b;
    }
    return out;
}

// The texts of the bubbles on screen.
QStringList shownTexts(QQuickItem *root)
{
    QStringList out;
    for (QQuickItem *b : drawnBubbles(root)) {
        if (QQuickItem *label = findVisible(b, QStringLiteral("bubbleTextLabel")))
            out << label->property("text").toString();
    }
    return out;
}

void typeInto(QQuickWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace
