#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "infra/store.h"

// Pages of a group's members (the member list, the member map) that fit one event-socket frame
// whatever the names and avatars are.
namespace qmcore::memberpages {

// The member JSON of one page at most; in its envelope the page still fits a frame.
inline constexpr std::size_t kBudget = 64000;
inline constexpr std::int64_t kMaxPage = 1000;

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
