#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A poll imported from free text.
struct PollParsed
{
    QString title; // never empty
    QString description; // may be empty
    QStringList options; // at least two, none empty

    bool operator==(const PollParsed &) const = default;
};

// Exactly one of the two is present.
struct PollParseResult
{
    std::optional<PollParsed> poll;
    std::optional<QString> error;
};

// Blocks separated by empty lines: the first is the title (leading "#"
// removed), the last holds the answers (list markers removed), those between
// are the description. Errors: "empty text", "need at least title and options
// separated by empty line", "title is empty", "need at least 2 options".
PollParseResult parsePollText(const QString &text);

namespace PollText {
// The parser's own whitespace: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isWhitespace(char16_t c);
QString trim(QStringView text);
QStringList splitPollBlocks(const QString &text);
QString stripTitleHashes(const QString &block);
QStringList pollOptionLines(const QString &block);
// On a trimmed, non-empty line.
QString stripOptionMarker(const QString &line);
} // namespace PollText
