#include "net/items.h"

#include <span>

namespace qmcore::net {

std::string boundedBody(int parameter)
{
    // typeof() and length() of a BLOB read the row's header only; the value is loaded by the
    // THEN branch alone. A text body (written around this code) would have to be loaded to be
    // measured: it is not taken.
    const std::string cap = "?" + std::to_string(parameter);
    return "CASE WHEN typeof(body) = 'blob' AND length(body) <= " + cap + " THEN body END";
}

std::string bodyOf(const Statement &row, int column)
{
    const std::span<const unsigned char> bytes = row.blob(column);
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

StoredItem readItem(const Statement &row, int first)
{
    StoredItem item;
    item.sender = row.text(first);
    item.kind = row.text(first + 1);
    item.itemId = row.text(first + 2);
    item.sentAt = row.integer(first + 3);
    item.tooLarge = row.isNull(first + 4);
    item.body = bodyOf(row, first + 4);
    item.signature = row.text(first + 5);
    return item;
}

} // namespace qmcore::net
