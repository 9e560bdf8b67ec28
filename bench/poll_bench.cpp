// A poll with 1,000 votes: the results computed by the local core ("poll.getDetail", the first
// page of voters, the group's poll list) and by the card, and the card drawn with them, on the
// software renderer. The core runs in a temporary directory; 999 of the votes are written into
// the network directory as the members' votes would be, the last one is cast through the core.
#include "LocalCoreClient.h"
#include "PageTestSupport.h"
#include "models/Global.h"
#include "groups/polls/PollCardState.h"
#include "libso/api/Account.h"
#include "models/Message.h"
#include "models/User.h"

#include "BenchSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// 999 of these are written straight into the database; the last is cast through the core.
constexpr int votes = 1000;
// The card's last row is therefore `pollOption23`, which the final check looks for.
constexpr int optionCount = 24;

// Sends the method with its parameters as JSON text to the current handler and returns its answer.
Json call(const char *method, const Json &params)
{
    return handler().callFunc(QString::fromLatin1(method), QString::fromStdString(params.dump()));
}

// Inserts votes − 1 rows in a single transaction. The result reports whether the database opened
// and whether `COMMIT` succeeded.
bool writeVotes(const QString &netDb, const std::string &sender, const std::string &pollId)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(netDb.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // Waits up to five seconds if the core holds the database's lock.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO poll_votes (sender_id, poll_id, voter_id, option_index, vote_time)"
        " VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
    for (int i = 0; i < votes - 1; ++i) {
        // A distinct voter for each row: member-0 to member-998.
        const std::string voter = "member-" + std::to_string(i);
        sqlite3_bind_text(insert, 1, sender.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, pollId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, voter.c_str(), -1, SQLITE_TRANSIENT);
        // Because 7 and 24 share no factor, each run of 24 consecutive rows covers all options
        // once. 999 = 41·24 + 15, so 15 options get 42 votes and 9 get 41. Option 3 (i ≡ 21 mod
        // 24) gets 41.
        sqlite3_bind_int(insert, 4, (i * 7) % optionCount);
        sqlite3_bind_int64(insert, 5, 1700000000000 + i);
        sqlite3_step(insert);
        // Resets the statement so the next row's values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before `QGuiApplication` exists, so Qt starts with the offscreen platform and the
    // software renderer.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RHI_BACKEND", "software");
    QTemporaryDir root;
    for (const char *d : {"support", "cache", "network", "runtime"})
        QDir().mkpath(root.filePath(QString::fromLatin1(d)));
    // The runtime directory is made owner-only, as the XDG base directory rules require of
    // `XDG_RUNTIME_DIR`.
    QFile::setPermissions(root.filePath("runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The core's network directory; `writeVotes` later writes to `network.db` in it.
    qputenv("QUILLMERE_NETWORK_DIR", root.filePath("network").toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.filePath("runtime").toUtf8());
    qputenv("QUILLMERE_CORE_DEBUG", "0");
    QGuiApplication app(argc, argv);
    PageTest::prepareQml();

    std::unique_ptr<NativeHandler> core;
    const QString library = QCoreApplication::applicationDirPath() + "/../Frameworks/libgo_macos.dylib";
    // `startLocalCore` returns an empty string on success and a message otherwise.
    if (const QString failed = startLocalCore(core, library, root.filePath("support"));
        !failed.isEmpty()) {
        qCritical("the core did not start: %s", qPrintable(failed));
        return 1;
    }
    // Registers a new account in the temporary directories; the run stops unless both this and the
    // current user have data.
    const RespData<QString> registered = handler().registerAndInit({{"nickname", "Aiko"},
        {"appSupportDir", root.filePath("support")}, {"appCacheDir", root.filePath("cache")},
        {"customServerURL", QString()}});
    const RespData<User> current = CoreApi::Account::currentUser();
    if (!registered.hasData() || !current.hasData())
        return 1;
    Global::setCurrentUser(*current.data);
    // The user's id is the poll's sender and the key of each vote row.
    const std::string me = Global::currentUserId.toStdString();

    const Json group = call(M::Groups::create.name, Json {{"group_name", "Town hall"},
        {"group_avatar", ""}, {"description", ""}, {"invited_members", Json::array()}});
    // `value` gives an empty id when the answer holds no `local_group_id`.
    const std::string groupId = group["data"].value("local_group_id", "");
    Json options = Json::array();
    for (int i = 0; i < optionCount; ++i)
        options.push_back("Option " + std::to_string(i));
    const Json sent = call(M::Polls::send.name, Json {{"local_group_id", groupId}, {"title", "Where next?"},
        {"description", ""}, {"options", options}, {"mode", "public"}, {"multi_select", 0}, {"close_time", 0}});
    if (sent.value("code", -1) != 0) {
        qCritical("the poll was not sent: %s", sent.dump().c_str());
        return 1;
    }
    // The poll is identified by its message's `client_message_id` together with the sender.
    const std::string pollId = sent["data"]["client_message_id"];
    if (!writeVotes(root.filePath("network/network.db"), me, pollId))
        return 1;
    // The thousandth vote, on option 3, which brings that option to 42.
    call(M::Polls::vote.name, Json {{"local_group_id", groupId}, {"sender_id", me}, {"poll_id", pollId}, {"option_index", 3}});

    // One untimed read, just to print the total the core counts.
    const Json detail = call(M::Polls::detail.name, Json {{"sender_id", me}, {"poll_id", pollId}});
    qInfo("poll of %d options with %lld votes", optionCount, detail["data"].value("total_votes", 0LL));
    measure(("core: " + std::string(M::Polls::detail.name) + " with 1,000 votes").c_str(), [](int) {}, [&](int) {
        call(M::Polls::detail.name, Json {{"sender_id", me}, {"poll_id", pollId}});
    });
    measure("core: the first 20 voters of an option", [](int) {}, [&](int) {
        // Option 3 has 42 voters, so this reads the first 20 of them.
        call(M::Polls::voters.name, Json {{"sender_id", me}, {"poll_id", pollId}, {"option_index", 3},
            {"offset", 0}, {"limit", 20}});
    });
    measure(("core: " + std::string(M::Polls::list.name)).c_str(), [](int) {}, [&](int) {
        call(M::Polls::list.name, Json {{"local_group_id", groupId}, {"offset", 0}, {"limit", 50}});
    });

    // The stored message, as the conversation hands it to the bubble.
    const Json page = call(M::History::page.name, Json {{"chat_id", groupId}, {"limit", 5}});
    std::optional<Message> message;
    for (const Json &m : page["data"])
        if (m.value("content_type", "") == "poll")
            message = Message::fromJson(m);
    if (!message)
        return 1;
    PollCardState state;
    // The setup, untimed, hands the message to the state before each run; only `options()` is
    // timed.
    measure("card: results of 24 options", [&](int) { state.setMessage(QVariant::fromValue(*message)); },
        [&](int) { (void)state.options(); });

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Quillmere
        ApplicationWindow {
            id: win
            visible: true; width: 420; height: 1400
            property var message: null
            PollCard { objectName: "card"; width: 360; message: win.message }
        })");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    // Draws once before measuring, so the first timed run does not carry the window's first frame.
    window->grabWindow();
    measure("card: a vote arrives, the card is drawn",
        [&](int) {
            // Each run starts from an empty card, so the timed step sets the full results and
            // draws them.
            window->setProperty("message", QVariant());
            window->grabWindow();
        },
        [&](int) {
            window->setProperty("message", QVariant::fromValue(*message));
            window->grabWindow();
        });
    // The row of the 24th option; whether it exists decides the exit code.
    QQuickItem *card = PageTest::findItem(window, QStringLiteral("pollOption23"));
    qInfo("drawn: %s", card ? "24 option rows" : "no rows");
    setHandler(nullptr);
    // `release` gives up ownership of the handler without destroying it.
    core.release();
    return card ? 0 : 1;
}
