/*
 * Turns free text into a poll title, description and options, or into an error string. Text is
 * trimmed with the parser's own whitespace set and split into blocks at blank lines. The first
 * block becomes the title once leading hashes are removed, and the last gives one option per line
 * once list markers are removed. Any blocks between are joined into the description.
 */
#include "groups/polls/PollTextParser.h"

namespace PollText {

bool isWhitespace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000 || c == 0xFEFF;
}

QString trim(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // A text of nothing but whitespace ends with begin meeting end, so the result is empty.
    while (begin < end && isWhitespace(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhitespace(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin).toString();
}

QStringList splitPollBlocks(const QString &text)
{
    QStringList blocks;
    QStringList current;
    // Only '\n' splits lines; a trailing '\r' is removed by trim, because 0x0D counts as
    // whitespace.
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QString trimmed = trim(line);
        if (!trimmed.isEmpty()) {
            current.append(trimmed);
        } else if (!current.isEmpty()) {
            blocks.append(current.join(u'\n'));
            current.clear();
        }
    }
    if (!current.isEmpty())
        blocks.append(current.join(u'\n'));
    return blocks;
}

QString stripTitleHashes(const QString &block)
{
    qsizetype i = 0;
    // "## Title" gives "Title"; a lone "#" gives "", which parsePollText rejects.
    while (i < block.size() && block[i] == u'#')
        ++i;
    return trim(QStringView(block).mid(i));
}

QStringList pollOptionLines(const QString &block)
{
    QStringList out;
    for (QStringView line : QStringView(block).split(u'\n')) {
        QString trimmed = trim(line);
        if (!trimmed.isEmpty())
            out.append(std::move(trimmed));
    }
    return out;
}

namespace {

// Length in UTF-16 units of the code point at i.
qsizetype codePointLength(const QString &s, qsizetype i)
{
    // An unpaired surrogate counts as one unit.
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
        return 2;
    return 1;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isMark(QChar c)
{
    return c == u'.' || c == u')';
}

} // namespace

QString stripOptionMarker(const QString &line)
{
    if (line.isEmpty())
        return line;
    const QChar first = line[0];
    // "- Yes" gives "Yes"; a lone "-" gives "", which the caller drops.
    if (first == u'*' || first == u'-' || first == QChar(0x00B7) || first == QChar(0x2022))
        return trim(QStringView(line).mid(1));
    const qsizetype firstLength = codePointLength(line, 0);
    // A one-character option such as "A" or "7" is kept whole rather than read as a bare marker.
    if (firstLength == line.size())
        return line; // a single code point
    if (!isAsciiLetterOrDigit(first))
        return line;
    // From here the first code point is ASCII, so the second starts at index 1.
    if (isMark(line[1]))
        return trim(QStringView(line).mid(2));
    if (!isAsciiDigit(first))
        return line;
    // Numbering of several digits, as in "12) Yes", is removed only when the run of digits ends in
    // '.' or ')'. "2024 plans" and a line of digits alone are kept unchanged.
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (isAsciiDigit(line[i]))
            continue;
        if (isMark(line[i]))
            return trim(QStringView(line).mid(i + 1));
        return line;
    }
    return line;
}

} // namespace PollText

PollParseResult parsePollText(const QString &text)
{
    using namespace PollText;
    auto fail = [](const char *error) {
        return PollParseResult {std::nullopt, QString::fromLatin1(error)};
    };

    const QString whole = trim(text);
    if (whole.isEmpty())
        return fail("empty text");
    const QStringList blocks = splitPollBlocks(whole);
    // A single block means no blank line separates the title from the options.
    if (blocks.size() < 2)
        return fail("need at least title and options separated by empty line");

    PollParsed poll;
    poll.title = stripTitleHashes(trim(blocks.first()));
    if (poll.title.isEmpty())
        return fail("title is empty");

    // Options come only from the last block, and lines left empty once their marker is removed are
    // skipped.
    for (const QString &line : pollOptionLines(blocks.last())) {
        QString option = stripOptionMarker(line);
        if (!option.isEmpty())
            poll.options.append(std::move(option));
    }
    if (poll.options.size() < 2)
        return fail("need at least 2 options");

    if (blocks.size() > 2)
        poll.description = trim(blocks.mid(1, blocks.size() - 2).join(QStringLiteral("\n\n")));
    return PollParseResult {std::move(poll), std::nullopt};
}
