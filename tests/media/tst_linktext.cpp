/*
 * Tests LinkText's three jobs: finding web addresses in message text, turning the text into Qt
 * styled text where only those addresses become links, and opening an address through UrlOpener. A
 * Qt Text item in inline QML then shows what a reader sees. Each test starts in init, which
 * installs a launcher lambda that records every address handed to it in `opened` and returns true,
 * so nothing is really launched. cleanup removes that launcher again. Most cases are data-driven
 * rows that pair an input with the exact expected output.
 */
#include "PageTestSupport.h"
#include "media/LinkText.h"
#include "platform/UrlOpener.h"
#include "TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The addresses that findLinks recognises, joined by spaces.
QString linksOf(const QString &text)
{
    QStringList urls;
    for (const LinkText::Span &span : LinkText::findLinks(text)) {
        // Each span's start and length must cut exactly its own url out of the text. If the
        // offsets drift, the function returns a message instead of the joined list, and the
        // QCOMPARE prints it.
        if (text.mid(span.start, span.length) != span.url)
            return QStringLiteral("span does not match its address: ") + span.url;
        urls << span.url;
    }
    // Text with no spans joins to an empty string, which is what the rows that expect no link
    // compare against.
    return urls.join(u' ');
}

} // namespace

// `opened` holds, in order, every address passed to the launcher during the current test. init
// empties it, so the counts in the opener and view tests only see that test's calls.
class TestLinkText : public QObject
{
    Q_OBJECT
    QStringList opened;

private slots:
    void init()
    {
        opened.clear();
        // The lambda captures this. That is why cleanup must clear it before the test object goes
        // away.
        UrlOpener::setLauncher([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    // Passing nullptr uninstalls the recording launcher, so the captured this does not outlive the
    // test.
    void cleanup() { UrlOpener::setLauncher(nullptr); }

    // The rows say that only the http and https schemes count, in any letter case, and that each
    // address needs a host. They also say where an address ends at punctuation, brackets, quotes,
    // markup, non-Latin text and emoji. The expected column is the space-joined urls, with an
    // empty string for none.
    void recognisesOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("links");
        QTest::newRow("http") << "see http://example.com now" << "http://example.com";
        QTest::newRow("https with path and query")
            << "https://example.com/a/b?x=1&y=2#top" << "https://example.com/a/b?x=1&y=2#top";
        QTest::newRow("scheme in capitals") << "HTTPS://Example.COM/x" << "HTTPS://Example.COM/x";
        QTest::newRow("two links") << "http://a.example and https://b.example/p"
                                   << "http://a.example https://b.example/p";
        // Other schemes, including script, file, data, mail and ftp, produce no span at all.
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << "";
        QTest::newRow("mailto") << "mailto:someone@example.com" << "";
        QTest::newRow("ftp") << "ftp://example.com/file" << "";
        // A scheme glued to a preceding letter is not recognised. The scheme has to start at a
        // word boundary.
        QTest::newRow("scheme glued to a word") << "xhttp://example.com" << "";
        // A scheme followed by slashes but no host, as in both addresses of this row, yields
        // nothing.
        QTest::newRow("no host") << "http:// and https:///path" << "";
        // Trailing sentence punctuation such as a full stop, comma or question mark is left
        // outside the span.
        QTest::newRow("full stop after") << "Go to https://example.com." << "https://example.com";
        QTest::newRow("comma and question mark")
            << "https://example.com/a, or https://example.com/b?" << "https://example.com/a https://example.com/b";
        // A closing bracket is dropped when its opening bracket lies before the address. The next
        // row keeps it when the pair sits inside the path.
        QTest::newRow("in brackets") << "(see https://example.com/page)" << "https://example.com/page";
        QTest::newRow("brackets inside the address")
            << "https://en.example.org/wiki/Set_(mathematics)" << "https://en.example.org/wiki/Set_(mathematics)";
        QTest::newRow("in angle brackets") << "<https://example.com>" << "https://example.com";
        QTest::newRow("in quotes") << "\"https://example.com/q\"" << "https://example.com/q";
        // The ideographic full stop ends the address just as an ASCII one would, and the CJK text
        // before the scheme does not stop it from being found.
        QTest::newRow("CJK full stop after")
            << QString::fromUtf8("请看https://example.com/a。谢谢") << "https://example.com/a";
        // CJK letters inside the path stay part of the address, and the ASCII space after them
        // ends it.
        QTest::newRow("CJK text in the path")
            << QString::fromUtf8("https://ja.example.org/wiki/東京 です")
            << QString::fromUtf8("https://ja.example.org/wiki/東京");
        // An emoji right after the path is not taken into the address.
        QTest::newRow("emoji after") << QString::fromUtf8("https://example.com/x😀")
                                     << "https://example.com/x";
        QTest::newRow("ideographic space ends it")
            << QString::fromUtf8("https://example.com/a\u3000next") << "https://example.com/a";
        // A `<` ends the address, so the address stops at the slash before the tag.
        QTest::newRow("markup in an address ends it")
            << "https://example.com/<b>x</b>" << "https://example.com/";
        // Inside a script-scheme string only the embedded http address is found; the outer scheme
        // never becomes a span.
        QTest::newRow("only the http address inside a script text")
            << "javascript:location='http://evil.example'" << "http://evil.example";
    }
    void recognisesOnlyWebAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, links);
        // If any span failed the substring check, linksOf returns a message, and that never equals
        // an expected list.
        QCOMPARE(linksOf(text), links);
    }

    // Every character except a found address is shown literally. `&`, `<`, `>` and `"` become
    // entities, a single quote stays as typed, and line breaks and runs of spaces get markup that
    // keeps them visible.
    void styledTextEscapesEverythingButTheLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styled");
        QTest::newRow("bold markup") << "<b>bold</b>" << "&lt;b&gt;bold&lt;/b&gt;";
        // An entity typed by the sender is escaped again, so it shows as the five characters typed
        // rather than as an ampersand.
        QTest::newRow("an entity stays as typed") << "fish &amp; chips" << "fish &amp;amp; chips";
        QTest::newRow("quotes") << "say \"hi\" 'x'" << "say &quot;hi&quot; 'x'";
        // The address inside the quoted attribute still becomes a link, and the closing quote ends
        // it. The tag around it is shown as escaped text.
        QTest::newRow("image tag") << "<img src=\"http://x.example/a.png\">"
                                   << "&lt;img src=&quot;<a href=\"http://x.example/a.png\">"
                                      "http://x.example/a.png</a>&quot;&gt;";
        // A sender's own anchor stays text. Its script href gets no link because that scheme is
        // never matched.
        QTest::newRow("anchor of the sender")
            << "<a href=\"javascript:alert(1)\">click</a>"
            << "&lt;a href=&quot;javascript:alert(1)&quot;&gt;click&lt;/a&gt;";
        // Inside href the query's `&` is written raw; in the visible link text it becomes `&amp;`.
        // The `<` ends the address, and `<2>` is escaped after the closing tag.
        QTest::newRow("link with query")
            << "go https://e.example/?a=1&b=<2>"
            << "go <a href=\"https://e.example/?a=1&b=\">https://e.example/?a=1&amp;b=</a>&lt;2&gt;";
        // `\n`, `\r\n` and a lone `\r` each give exactly one `<br>`, so `\r\n` is not counted as
        // two breaks.
        QTest::newRow("line breaks") << "one\ntwo\r\nthree\rfour" << "one<br>two<br>three<br>four";
        // A run of n spaces keeps its first as a plain space and turns the other n-1 into
        // `&nbsp;`. Two spaces give " &nbsp;" and three give " &nbsp;&nbsp;".
        QTest::newRow("runs of spaces kept") << "a  b   c" << "a &nbsp;b &nbsp;&nbsp;c";
        // Surrogate pairs, skin-tone modifiers, zero-width-joiner sequences and Hangul all pass
        // through unchanged.
        QTest::newRow("emoji and CJK intact")
            << QString::fromUtf8("你好 👍🏽 👨‍👩‍👧 한국어")
            << QString::fromUtf8("你好 👍🏽 👨‍👩‍👧 한국어");
    }
    void styledTextEscapesEverythingButTheLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, styled);
        QCOMPARE(LinkText::toStyledText(text), styled);
    }

    void longTextKeepsEveryCharacterAndLink()
    {
        // 12,000+ units of mixed text with a link every line.
        QString text;
        int lines = 0;
        // Lines are added until the text reaches 12,000 UTF-16 units. Each line carries a CJK
        // counter, an emoji made of a surrogate pair, an escaped italic tag and one numbered
        // address, followed by " end" so the address ends at a space.
        while (text.size() < 12000) {
            text += QString::fromUtf8("第%1行 😀 <i>x</i> https://example.com/%1 end\n").arg(lines);
            ++lines;
        }
        const QList<LinkText::Span> spans = LinkText::findLinks(text);
        // Exactly one span per line means no address was lost or merged with its neighbour across
        // the whole length.
        QCOMPARE(spans.size(), lines);
        // The last span carries the last line's number, lines - 1, which shows that scanning
        // reaches the very end of the text.
        QCOMPARE(spans.last().url, QStringLiteral("https://example.com/%1").arg(lines - 1));
        const QString styled = LinkText::toStyledText(text);
        // Each line's address yields one anchor, each emoji survives, and each italic tag is
        // escaped once.
        QCOMPARE(styled.count(QStringLiteral("<a href=")), lines);
        QCOMPARE(styled.count(QString::fromUtf8("😀")), lines);
        QCOMPARE(styled.count(QStringLiteral("&lt;i&gt;")), lines);
        // No surrogate half left alone anywhere.
        for (qsizetype i = 0; i < styled.size(); ++i) {
            // A high surrogate must be directly followed by a low one, and the pair is skipped as
            // a unit. Any low surrogate met on its own fails, so no pair was split by escaping or
            // by where a link was cut.
            if (styled[i].isHighSurrogate()) {
                QVERIFY(i + 1 < styled.size() && styled[i + 1].isLowSurrogate());
                ++i;
            } else {
                QVERIFY(!styled[i].isLowSurrogate());
            }
        }
    }

    // canOpen and open accept only absolute http or https addresses that have a host. Relative
    // paths, other schemes and the empty string are refused.
    void openerOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/a?b=1" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,hi" << false;
        QTest::newRow("mailto") << "mailto:a@example.com" << false;
        QTest::newRow("custom scheme") << "smb://host/share" << false;
        QTest::newRow("relative") << "/etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openerOpensOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        // canOpen and open must agree for every row.
        QCOMPARE(LinkText::canOpen(url), opens);
        QCOMPARE(LinkText::open(url), opens);
        // Because init empties `opened`, a refused address must reach the launcher zero times and
        // an accepted one exactly once.
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }

    // What a view shows: the sender's markup as characters, a link only where an address is, and
    // the link it reports is the address itself.
    void viewShowsLinksOnlyForAddresses()
    {
        PageTest::prepareQml();
        QQmlEngine engine;
        // The "qrc:/" import path is where the inline QML's imports are looked up.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The Text item renders as StyledText. Its text is bound to toStyledText(source), so
        // setting the window's source property re-renders it. On activation, the handler stores
        // the link in `activated` and hands it to LinkText.open.
        component.setData(R"(
import QtQuick
import Quillmere
Window {
    visible: true; width: 800; height: 200
    property string source
    property string activated
    Text {
        objectName: "body"
        textFormat: Text.StyledText
        text: LinkText.toStyledText(source)
        onLinkActivated: (link) => { activated = link; LinkText.open(link) }
    }
})",
            QUrl());
        // The unique_ptr owns the created window. If creation fails it is null, and errorString
        // explains why.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *body = PageTest::findItem(window, QStringLiteral("body"));
        QVERIFY(body);
        // Asks the Text item for the link under x, at half its height. It returns an empty string
        // where there is no link.
        const auto linkAt = [&](qreal x) {
            QString link;
            QMetaObject::invokeMethod(body, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                Q_ARG(qreal, body->height() / 2));
            return link;
        };

        // The sender's anchor markup is probed every 4 px across the full width, and no point may
        // report a link.
        window->setProperty("source", QStringLiteral("<a href=\"javascript:alert(1)\">x</a>"));
        // The width is zero until the item has laid out the new text, so the loop waits for it
        // first.
        QTRY_VERIFY(body->width() > 0);
        for (qreal x = 1; x < body->width(); x += 4)
            QCOMPARE(linkAt(x), QString());

        const QString url = QStringLiteral("https://example.com/?a=1&b=2");
        window->setProperty("source", url);
        // The link reported near the left edge is the address itself, with a raw `&` and not the
        // escaped text.
        QCOMPARE(linkAt(4), url);
        PageTest::click(body);
        QCOMPARE(window->property("activated").toString(), url);
        // The click goes through onLinkActivated to LinkText.open, so the recording launcher got
        // exactly this one address.
        QCOMPARE(opened, QStringList {url});

        // One line per line break, the same as the plain text shows.
        window->setProperty("source", QStringLiteral("a\nb\nc"));
        // Two `\n` become two `<br>`, giving three lines, the same count the plain text would
        // show.
        QCOMPARE(body->property("lineCount").toInt(), 3);
    }
};

QUILLMERE_TEST(TestLinkText)
#include "tst_linktext.moc"
