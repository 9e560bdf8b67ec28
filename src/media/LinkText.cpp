#include "media/LinkText.h"

#include "gen_l10n/L10n.h"
#include "platform/UrlOpener.h"
#include "ui/Toast.h"

#include <QUrl>

namespace {

bool isAsciiAlnum(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the code point at i ends an address; width is set to its UTF-16 length.
bool endsAddress(QStringView text, qsizetype i, int &width)
{
    const QChar c = text[i];
    width = 1;
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(c, text[i + 1]);
        width = 2;
    } else if (c.isSurrogate()) {
        return true;
    }
    if (code < 0x80) {
        if (code <= 0x20 || code == 0x7f)
            return true;
        switch (code) {
        case '<': case '>': case '"': case '\'': case '`':
        case '{': case '}': case '|': case '\\': case '^':
            return true;
        default:
            return false;
        }
    }
    // Outside ASCII: letters, digits and marks belong to international addresses; white space,
    // punctuation (CJK full stops and brackets) and symbols (emoji) do not.
    if (QChar::isSpace(code))
        return true;
    switch (QChar::category(code)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
        return false;
    default:
        return true;
    }
}

// Where "http://" or "https://" starts at i (any case), the length of that prefix; else 0.
qsizetype schemeAt(QStringView text, qsizetype i)
{
    static constexpr QStringView http = u"http://";
    static constexpr QStringView https = u"https://";
    if (text.mid(i).startsWith(https, Qt::CaseInsensitive))
        return https.size();
    if (text.mid(i).startsWith(http, Qt::CaseInsensitive))
        return http.size();
    return 0;
}

// Drops trailing sentence punctuation and closing brackets that were not opened inside.
qsizetype trimmedLength(QStringView url)
{
    qsizetype end = url.size();
    for (;;) {
        if (end == 0)
            return 0;
        const QChar last = url[end - 1];
        if (QStringView(u".,:;!?*").contains(last)) {
            --end;
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            const QStringView part = url.left(end);
            return last == close && part.count(open) < part.count(close);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']')) {
            --end;
            continue;
        }
        return end;
    }
}

void appendEscaped(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '&':
            out += u"&amp;";
            break;
        case '<':
            out += u"&lt;";
            break;
        case '>':
            out += u"&gt;";
            break;
        case '"':
            out += u"&quot;";
            break;
        case '\n':
            out += u"<br>";
            break;
        case '\r':
            // "\r\n" is one break; a lone "\r" is one too.
            if (i + 1 >= text.size() || text[i + 1] != u'\n')
                out += u"<br>";
            break;
        case ' ':
            // Styled text folds runs of spaces; keep the second and later ones.
            out += (i > 0 && text[i - 1] == u' ') ? QStringView(u"&nbsp;") : QStringView(u" ");
            break;
        default:
            out += c;
        }
    }
}

} // namespace

QList<LinkText::Span> LinkText::findLinks(QStringView text)
{
    QList<Span> spans;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if ((c != u'h' && c != u'H') || (i > 0 && isAsciiAlnum(text[i - 1].unicode()))) {
            ++i;
            continue;
        }
        const qsizetype prefix = schemeAt(text, i);
        if (prefix == 0) {
            ++i;
            continue;
        }
        qsizetype end = i + prefix;
        int width = 1;
        while (end < text.size() && !endsAddress(text, end, width))
            end += width;
        const qsizetype length = trimmedLength(text.mid(i, end - i));
        const QString url = text.mid(i, length).toString();
        if (length > prefix && canOpen(url)) {
            spans.append(Span {i, length, url});
            i += length;
        } else {
            i += prefix;
        }
    }
    return spans;
}

QString LinkText::toStyledText(const QString &text)
{
    const QList<Span> spans = findLinks(text);
    QString out;
    out.reserve(text.size() + text.size() / 8 + spans.size() * 32);
    qsizetype at = 0;
    for (const Span &span : spans) {
        appendEscaped(out, QStringView(text).mid(at, span.start - at));
        // The address holds none of <>"& that would end the attribute except "&", which styled
        // text reads literally inside an attribute.
        out += u"<a href=\"";
        out += span.url;
        out += u"\">";
        appendEscaped(out, span.url);
        out += u"</a>";
        at = span.start + span.length;
    }
    appendEscaped(out, QStringView(text).mid(at));
    return out;
}

bool LinkText::canOpen(const QString &url)
{
    return UrlOpener::canOpen(url);
}

bool LinkText::open(const QString &url)
{
    return UrlOpener::open(url);
}

bool LinkText::openFrom(QQuickItem *caller, const QString &url)
{
    if (open(url))
        return true;
    // Said as the refusal of a file no application opens: the same words, the same level.
    showErrorToast(caller, L10n::instance().tr().linkCannotBeOpened());
    return false;
}
