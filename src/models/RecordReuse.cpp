/*
 * Compares a QString with UTF-8 bytes by encoding each code point on the fly and matching it in
 * place, so an unchanged member is found without building a converted text. Anything with no
 * single matching form, such as a lone surrogate or a byte order mark, answers false.
 */
#include "models/RecordReuse.h"

#include <QChar>

#include <algorithm>
#include <cstring>

bool RecordReuse::sameText(const QString &s, const std::string &u)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(s.utf16());
    const qsizetype n = s.size();
    // fromUtf8 drops a leading byte order mark, so such a text has no single
    // UTF-8 form: leave it to the full reader.
    if ((n > 0 && p[0] == 0xFEFF) || (u.size() >= 3 && u.compare(0, 3, "\xEF\xBB\xBF") == 0))
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(u.data());
    const size_t m = u.size();
    // The ASCII part first, one unit a byte.
    const qsizetype ascii = std::min(n, qsizetype(m));
    qsizetype i = 0;
    // Stops at the first non-ASCII unit or mismatch; the loop below resumes from the same i and j.
    while (i < ascii && p[i] < 0x80 && p[i] == b[i])
        ++i;
    size_t j = size_t(i);
    for (; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            if (j >= m || b[j] != c)
                return false;
            ++j;
            continue;
        }
        // A valid pair becomes one code point of four bytes; a lone surrogate has no UTF-8 form
        // fromUtf8 would give back.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), p[++i]);
        else if (QChar::isSurrogate(c))
            return false;
        unsigned char e[4];
        size_t len;
        // Example: U+00E9 encodes as C3 A9 and U+20AC as E2 82 AC; the last byte, with the low six
        // bits, is set after the branches.
        if (c < 0x800) {
            e[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            len = 2;
        } else if (c < 0x10000) {
            e[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            e[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            len = 3;
        } else {
            e[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            e[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            e[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            len = 4;
        }
        e[len - 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        // Checking the remaining length first keeps memcmp inside u.
        if (m - j < len || std::memcmp(b + j, e, len) != 0)
            return false;
        j += len;
    }
    // Bytes left over in u mean it is longer, so no match.
    return j == m;
}

bool RecordReuse::sameMember(const Json *v, const QString &held)
{
    // An absent or null member matches only an empty held text.
    if (!v || v->is_null())
        return held.isEmpty();
    return v->is_string() && sameText(held, v->get_ref<const std::string &>());
}
