#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "infra/params.h"
#include "infra/store.h"

// Pages of a group's members (the member list, the member map) that fit one event-socket frame
// whatever the names and avatars are.
namespace qmcore::memberpages {

// The member JSON of one page at most; in its envelope the page still fits a frame.
inline constexpr std::size_t kBudget = 64000;
inline constexpr std::int64_t kMaxPage = 1000;

// A read of the members: the object {local_group_id, offset, limit} asks for one page, a plain
// group identifier for them all (limit -1).
struct Request
{
    bool paged = false;
    std::int64_t offset = 0;
    std::int64_t limit = -1;
};

// Whether the parameters ask for a page: they are an object, not a plain identifier.
inline bool asksForPage(const Params &params)
{
    const std::string &text = params.text();
    return !text.empty() && text.front() == '{';
}

// The offset (0 when not given) and limit (kMaxPage when not given) of a page request, as read.
inline Request pageOf(const Fields &fields)
{
    Request request;
    request.paged = true;
    request.offset = fields.optionalInteger("offset").value_or(0);
    request.limit = fields.optionalInteger("limit").value_or(kMaxPage);
    return request;
}

// Refuses a page request whose offset or limit is out of range.
inline void checkPage(const Params &params, const Request &request)
{
    if (request.offset < 0 || request.limit < 1 || request.limit > kMaxPage)
        params.fail("\"limit\" must be 1.." + std::to_string(kMaxPage) + " and \"offset\" >= 0");
}

// The number of the group's members. The caller holds net's lock.
inline std::int64_t total(Database &net, const std::string &groupId)
{
    Statement count = net.prepare("SELECT count(*) FROM group_members WHERE group_id = ?1");
    count.bind(1, groupId);
    return count.step() ? count.integer(0) : 0;
}

struct Page
{
    std::string members;
    std::int64_t taken = 0;
    std::optional<std::int64_t> next;
};

// The rows read into one JSON text between `open` and `close`, each written by entry(rows). A
// paged read stops before the entry that would pass the budget; the first entry always goes.
template<typename Entry>
Page collect(Statement &rows, char open, char close, bool paged, std::int64_t offset, Entry entry)
{
    Page page;
    page.members += open;
    while (rows.step()) {
        const std::string one = entry(rows);
        if (paged && page.taken > 0 && page.members.size() + one.size() + 1 > kBudget) {
            page.next = offset + page.taken;
            break;
        }
        if (page.taken > 0)
            page.members += ',';
        page.members += one;
        ++page.taken;
    }
    page.members += close;
    return page;
}

// The paged answer: {members, next_offset (absent after the last page), total}.
inline std::string answer(const Page &page, std::int64_t offset, std::int64_t limit, std::int64_t total)
{
    std::optional<std::int64_t> next = page.next;
    if (!next && page.taken == limit && offset + page.taken < total)
        next = offset + page.taken;
    std::string out = "{\"members\":" + page.members;
    if (next)
        out += ",\"next_offset\":" + std::to_string(*next);
    out += ",\"total\":" + std::to_string(total) + "}";
    return out;
}

} // namespace qmcore::memberpages
