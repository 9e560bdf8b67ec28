// Groups: creation with members, invitations, the user's join applications, the contact
// selector.

#include <unordered_set>

#include "events/events.h"
#include "methods/methods.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "infra/params.h"
#include "infra/records.h"
#include "account/session.h"
#include "infra/text.h"

namespace qmcore::groups {

namespace {

struct Group
{
    std::string id;
    std::string name;
    std::string description;
    std::string avatar;
    std::string owner;
    std::int64_t memberCount = 0;
    std::int64_t createTime = 0;
};

Json wireGroup(const Group &g)
{
    return Json {{"group_id", g.id}, {"name", g.name}, {"description", g.description},
        {"avatar", g.avatar}, {"owner_user_id", g.owner}, {"member_count", g.memberCount},
        {"create_time", g.createTime}};
}

Json groupInfo(const Group &g)
{
    Json out = Json::object();
    out["local_group_id"] = g.id;
    out["server_group_id"] = g.id;
    out["name"] = g.name;
    out["description"] = g.description;
    out["avatar"] = g.avatar;
    out["member_count"] = g.memberCount;
    out["status"] = "active";
    out["slow_mode_interval"] = 0;
    out["owner_user_id"] = g.owner;
    out["short_link"] = "";
    out["create_time"] = g.createTime;
    return out;
}

void storeLocal(Database &db, const Group &g)
{
    db.prepare("INSERT INTO groups (local_group_id, server_group_id, name, description, avatar,"
               " owner_user_id, member_count, status, create_time)"
               " VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7)"
               " ON CONFLICT(local_group_id) DO UPDATE SET member_count = excluded.member_count")
        .bind(1, g.id)
        .bind(2, g.name)
        .bind(3, g.description)
        .bind(4, g.avatar)
        .bind(5, g.owner)
        .bind(6, g.memberCount)
        .bind(7, g.createTime)
        .run();
}

std::string myNickname(const session::Account &account)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT nickname FROM profile WHERE user_id = ?1");
    row.bind(1, account.identity.userId);
    return row.step() ? row.text(0) : std::string();
}

} // namespace

Reply createGroup(const Call &call)
{
    const Fields fields = call.params.object();
    Group g;
    g.name = fields.text("group_name");
    g.avatar = fields.has("group_avatar") ? fields.text("group_avatar") : "";
    g.description = fields.has("description") ? fields.text("description") : "";
    if (g.name.find_first_not_of(" \t\r\n") == std::string::npos)
        call.params.fail("\"group_name\" must not be empty");
    if (g.name.size() > 200 || g.description.size() > 2000 || g.avatar.size() > 2000)
        call.params.fail("a group field is too long");
    const std::vector<std::string> invited = fields.has("invited_members")
        ? fields.textList("invited_members")
        : std::vector<std::string>();
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    std::vector<std::string> members;
    std::unordered_set<std::string> seen {me};
    for (const std::string &id : invited)
        if (seen.insert(id).second)
            members.push_back(id);
    g.id = net::newId("g");
    g.owner = me;
    g.createTime = nowMs();
    g.memberCount = static_cast<std::int64_t>(members.size()) + 1;
    const std::string inviter = myNickname(*account);
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            for (const std::string &id : members)
                if (!net::findUser(net, id))
                    call.params.fail("unknown user: " + clipUtf8(id, 80));
            net.prepare("INSERT INTO groups (group_id, name, description, avatar, owner_user_id,"
                        " create_time, update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
                .bind(1, g.id)
                .bind(2, g.name)
                .bind(3, g.description)
                .bind(4, g.avatar)
                .bind(5, me)
                .bind(6, g.createTime)
                .run();
            auto addMember = [&](const std::string &id, const char *role) {
                net.prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                            " VALUES (?1, ?2, ?3, ?4)")
                    .bind(1, g.id)
                    .bind(2, id)
                    .bind(3, role)
                    .bind(4, g.createTime)
                    .run();
            };
            addMember(me, "owner");
            for (const std::string &id : members)
                addMember(id, "member");
            for (const std::string &id : members)
                outbox::postLocked(*account, net, id, kinds::kGroupInvite,
                    Json {{"group", wireGroup(g)}, {"inviter_nickname", inviter}});
        });
    }
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            storeLocal(db, g);
            records::touchConversation(db, g.id, "G");
        });
    }
    events::push("groupCreated", g.id);
    events::push("conversationUpdate", g.id);
    return Reply::ok(groupInfo(g));
}

Reply inviteMember(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::string invitee = fields.nonEmptyText("invitee_user_id");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    const std::string inviter = myNickname(*account);
    Group g;
    std::vector<std::string> others;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            Statement row = net.prepare("SELECT name, description, avatar, owner_user_id,"
                                        " create_time FROM groups WHERE group_id = ?1"
                                        " AND status = 'active'");
            row.bind(1, groupId);
            if (!row.step())
                call.params.fail("unknown group: " + clipUtf8(groupId, 80));
            g.id = groupId;
            g.name = row.text(0);
            g.description = row.text(1);
            g.avatar = row.text(2);
            g.owner = row.text(3);
            g.createTime = row.integer(4);
            bool member = false;
            Statement list = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
            list.bind(1, groupId);
            while (list.step()) {
                const std::string id = list.text(0);
                if (id == me)
                    member = true;
                else if (id == invitee)
                    call.params.fail("already a member of the group");
                else
                    others.push_back(id);
            }
            if (!member)
                call.params.fail("not a member of the group");
            if (!net::findUser(net, invitee))
                call.params.fail("unknown user: " + clipUtf8(invitee, 80));
            net.prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                        " VALUES (?1, ?2, 'member', ?3)")
                .bind(1, groupId)
                .bind(2, invitee)
                .bind(3, nowMs())
                .run();
            g.memberCount = static_cast<std::int64_t>(others.size()) + 2;
            outbox::postLocked(*account, net, invitee, kinds::kGroupInvite,
                Json {{"group", wireGroup(g)}, {"inviter_nickname", inviter}});
            for (const std::string &id : others)
                outbox::postLocked(
                    *account, net, id, kinds::kGroupUpdate, Json {{"group", wireGroup(g)}});
        });
    }
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            db.prepare("UPDATE groups SET member_count = ?2 WHERE local_group_id = ?1")
                .bind(1, groupId)
                .bind(2, g.memberCount)
                .run();
        });
    }
    events::push("conversationUpdate", groupId);
    return Reply::ok();
}

Reply getMyGroupApplications(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement rows = db.prepare("SELECT local_group_id, server_group_id, group_name, status,"
                                " message, create_time, update_time FROM group_applications"
                                " ORDER BY update_time DESC, local_group_id");
    Json out = Json::array();
    while (rows.step()) {
        Json a = Json::object();
        a["local_group_id"] = rows.text(0);
        a["server_group_id"] = rows.text(1);
        a["group_name"] = rows.text(2);
        a["status"] = rows.text(3);
        a["message"] = rows.text(4);
        a["create_time"] = rows.integer(5);
        a["update_time"] = rows.integer(6);
        out.push_back(std::move(a));
    }
    return Reply::ok(std::move(out));
}

namespace {

Reply deleteApplications(const Call &call, const std::vector<std::string> &ids, bool strict)
{
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    db.transaction([&] {
        for (const std::string &id : ids) {
            Statement query = db.prepare(
                "DELETE FROM group_applications WHERE local_group_id = ?1 RETURNING 1");
            query.bind(1, id);
            if (!query.step() && strict)
                call.params.fail("no application for the group " + clipUtf8(id, 80));
            while (query.step()) { }
        }
    });
    return Reply::ok();
}

} // namespace

Reply deleteMyGroupApplication(const Call &call)
{
    return deleteApplications(call, {call.params.object().nonEmptyText("local_group_id")}, true);
}

Reply batchDeleteMyGroupApplications(const Call &call)
{
    return deleteApplications(call, call.params.object().textList("local_group_ids"), false);
}

Reply getContactSelectData(const Call &call)
{
    const Fields fields = call.params.object();
    const bool includeGroups = fields.has("include_groups") && fields.boolean("include_groups");
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Json recent = Json::array();
    {
        Statement rows = db.prepare(
            "SELECT p.user_id, p.nickname, p.avatar_url, p.remark FROM conversations c"
            " JOIN people p ON p.user_id = c.chat_id WHERE c.conversation_type <> 'G'"
            " AND c.is_deleted = 0 AND p.relationship <> 2 ORDER BY c.update_time DESC LIMIT 20");
        while (rows.step())
            recent.push_back(records::simpleInfoOf(rows));
    }
    Json friends = Json::array();
    {
        Statement rows = db.prepare(std::string("SELECT ") + records::kSimpleColumns
            + " FROM people WHERE relationship = 1"
              " ORDER BY COALESCE(NULLIF(remark, ''), nickname) COLLATE NOCASE, user_id");
        while (rows.step())
            friends.push_back(records::simpleInfoOf(rows));
    }
    Json groups = Json::array();
    if (includeGroups) {
        Statement rows = db.prepare("SELECT server_group_id, local_group_id, name, avatar,"
                                    " description, member_count, owner_user_id FROM groups"
                                    " WHERE status = 'active' ORDER BY name COLLATE NOCASE");
        while (rows.step()) {
            Json g = Json::object();
            g["server_group_id"] = rows.text(0);
            g["local_group_id"] = rows.text(1);
            g["name"] = rows.text(2);
            g["avatar"] = rows.text(3);
            g["description"] = rows.text(4);
            g["member_count"] = rows.integer(5);
            g["owner_user_id"] = rows.text(6);
            groups.push_back(std::move(g));
        }
    }
    Json out = Json::object();
    out["recent_contacts"] = std::move(recent);
    out["all_friends"] = std::move(friends);
    out["groups"] = std::move(groups);
    return Reply::ok(std::move(out));
}

} // namespace qmcore::groups
