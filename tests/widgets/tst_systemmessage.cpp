/*
 * Checks how a system-message payload, an l10n key plus typed arguments, becomes text: template
 * lookup, rendering into pieces tagged with argument indexes, HTML markup with escaped arguments,
 * re-rendering on a language change, tap actions on "arg:N" links, and the QML view with its toast
 * dialog. Every test shares the ScreenFake installed for the whole case, and English is the
 * starting locale; the tests that switch language set it back to "en". The QML tests load an
 * inline ApplicationWindow holding a SystemMessageView from the qrc import path, bound to a
 * payload passed in through the "testPayload" context property.
 */
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "widgets/SystemMessageViewState.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

// Lets a QTest data column and QFETCH carry the list of rendered pieces that render() returns.
Q_DECLARE_METATYPE(QList<SystemMessagePiece>)

namespace {

// Builds a payload from a JSON literal, so each test row can state its input as the wire JSON it
// stands for.
SystemMessagePayload payload(const char *json)
{
    return SystemMessagePayload::fromJson(Json::parse(json));
}

} // namespace

// The ScreenFake member stays installed as the handler from initTestCase to cleanupTestCase, so
// every test and every QML view made here runs against it.
class TestSystemMessage : public QObject
{
    Q_OBJECT
    ScreenFake fake;

private slots:
    void initTestCase()
    {
        // Installed before any test runs and cleared again in cleanupTestCase.
        setHandler(&fake);
        // Every expected English string in the data tables depends on this locale, so the tests
        // that change it must restore "en" when they finish.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
    void cleanupTestCase() { setHandler(nullptr); }

    // Rows for the lookup: a key with no template comes back unchanged, and matching is
    // case-sensitive, so the lowercased key is not found. An empty key stays empty. "cancel", a
    // key outside the system templates, is also returned as it is.
    void templateLookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("templ");
        QTest::newRow("known") << "msgGroupNameChanged"
                               << "{0} changed the group name to {1}";
        QTest::newRow("no markers") << "msgToastRemovedMembersTitle"
                                    << "Removed Members";
        QTest::newRow("unknown") << "msgNothing"
                                 << "msgNothing";
        QTest::newRow("case differs") << "msggroupnamechanged"
                                      << "msggroupnamechanged";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ordinary message") << "cancel"
                                          << "cancel";
    }
    void templateLookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, templ);
        // Only the key is passed in; the template text is taken from the current English table.
        QCOMPARE(localizedSystemTemplate(L10n::instance().tr(), key), templ);
    }

    // Each piece pairs a text with an argument index. Only typed arguments, such as a user, carry
    // their index (0 for "Ann"). Template text and untyped arguments carry -1. The plain column
    // states whether render() fell back to the payload's plain_text.
    void render_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QList<SystemMessagePiece>>("pieces");
        const char *user = R"({"type":"user","text":"Ann","meta":{"user_id":"u1"}})";
        QTest::newRow("user and text")
            << QStringLiteral(R"({"l10n_key":"msgGroupNameChanged","args":[%1,{"text":"Team"}]})")
                   .arg(user)
            << false
            << QList<SystemMessagePiece> {
                   {"Ann", 0}, {" changed the group name to ", -1}, {"Team", -1}};
        // A marker whose argument is missing, {1} here, yields no piece at all, and the template
        // text before it still renders.
        QTest::newRow("missing second argument")
            << QStringLiteral(R"({"l10n_key":"msgGroupNameChanged","args":[%1]})").arg(user)
            << false << QList<SystemMessagePiece> {{"Ann", 0}, {" changed the group name to ", -1}};
        // A known key wins over plain_text, so the fallback flag stays false.
        QTest::newRow("known key ignores plain text")
            << QStringLiteral(R"({"l10n_key":"msgCallBusy","plain_text":"busy!"})") << false
            << QList<SystemMessagePiece> {{"The other party is busy", -1}};
        // With an unknown key, plain_text is returned as one raw piece; the escaping happens
        // later, in markup().
        QTest::newRow("unknown key, plain text")
            << QStringLiteral(R"({"l10n_key":"msgNew","plain_text":"<b>hi</b>"})") << true
            << QList<SystemMessagePiece> {{"<b>hi</b>", -1}};
        // An unknown key serves as its own template, so "msgNew {1}" renders "msgNew " and then
        // the second argument. The first argument, "a", has no marker and is dropped.
        QTest::newRow("unknown key, no plain text")
            << QStringLiteral(R"({"l10n_key":"msgNew {1}","args":[{"text":"a"},{"text":"b"}]})")
            << false << QList<SystemMessagePiece> {{"msgNew ", -1}, {"b", -1}};
        // Names and texts of others cannot turn the sentence around.
        QTest::newRow("names with overrides")
            << QStringLiteral(R"({"l10n_key":"msgGroupNameChanged","args":[)"
                              R"({"type":"user","text":"\u202EnnA","meta":{"user_id":"u1"}},)"
                              R"({"text":"maeT\u202E"}]})")
            << false
            << QList<SystemMessagePiece> {{"\u2068nnA\u2069", 0},
                   {" changed the group name to ", -1}, {"\u2068maeT\u2069", -1}};
    }
    // Row by row, the returned pieces and the plain fallback flag must both match the data.
    void render()
    {
        QFETCH(QString, json);
        QFETCH(bool, plain);
        QFETCH(QList<SystemMessagePiece>, pieces);
        // The flag starts as the opposite of the expected value, so the test proves render()
        // writes it in both directions.
        bool plainFallback = !plain;
        QCOMPARE(SystemMessageViewState::render(
                     payload(json.toUtf8().constData()), L10n::instance().tr(), &plainFallback),
            pieces);
        QCOMPARE(plainFallback, plain);
    }

    // The link argument becomes an "arg:0" anchor with a bold, coloured label, and its text is
    // HTML-escaped inside it. The untyped text argument gets no anchor, but its "&" is still
    // escaped.
    void markupEscapesArguments()
    {
        SystemMessageViewState s;
        s.setPayload(payload(
            R"({"l10n_key":"msgGroupNameChanged","args":[{"type":"link","text":"<i>x</i>"},{"text":"a&b"}]})"));
        QCOMPARE(s.markup(),
            QStringLiteral(
                "<a href=\"arg:0\"><b><font color=\"#1E88E5\">&lt;i&gt;x&lt;/i&gt;</font>"
                "</b></a> changed the group name to a&amp;b"));
    }

    // A locale switch must emit changed and re-render. The spy exists before setPayload, so at
    // least one signal comes from setPayload and at least one from the switch.
    void followsTheLanguage()
    {
        SystemMessageViewState s;
        QSignalSpy changed(&s, &SystemMessageViewState::changed);
        s.setPayload(payload(R"({"l10n_key":"msgCallBusy"})"));
        const QString english = s.markup();
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("ja")));
        QVERIFY(changed.size() >= 2);
        QVERIFY(s.markup() != english);
        // After the switch, the markup is exactly the Japanese template, escaped, because this key
        // has no arguments.
        QCOMPARE(s.markup(), L10n::instance().tr().msgCallBusy().toHtmlEscaped());
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    // Rows for tapLink: "user" needs a non-empty meta.user_id, "link" needs only the type, and
    // "toast" needs a meta.toast object. The toast title comes from title_l10n_key through the
    // same lookup as templates, so an unknown key "zz" comes back as it is. Without a key, the
    // title is the fixed default string. Untyped and other typed arguments give no action.
    void tapActions_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("user") << R"({"type":"user","text":"Ann","meta":{"user_id":"u1"}})"
                              << "user"
                              << "";
        QTest::newRow("user without meta") << R"({"type":"user","text":"Ann"})"
                                           << ""
                                           << "";
        QTest::newRow("user, empty id") << R"({"type":"user","text":"A","meta":{"user_id":""}})"
                                        << ""
                                        << "";
        QTest::newRow("link") << R"({"type":"link","text":"here","url":"https://x"})"
                              << "link"
                              << "";
        QTest::newRow("toast, title key")
            << R"({"type":"toast","text":"2","meta":{"toast":{"title_l10n_key":"msgToastRemovedMembersTitle","content_text":"Bo"}}})"
            << "toast"
            << "Removed Members";
        QTest::newRow("toast, no title key") << R"({"type":"toast","text":"2","meta":{"toast":{}}})"
                                             << "toast"
                                             << "提示";
        QTest::newRow("toast, unknown title key")
            << R"({"type":"toast","text":"2","meta":{"toast":{"title_l10n_key":"zz"}}})"
            << "toast"
            << "zz";
        QTest::newRow("toast without toast") << R"({"type":"toast","text":"2","meta":{}})"
                                             << ""
                                             << "";
        QTest::newRow("plain text") << R"({"text":"t"})"
                                    << ""
                                    << "";
        QTest::newRow("other type") << R"({"type":"emoji","text":"t"})"
                                    << ""
                                    << "";
    }
    void tapActions()
    {
        QFETCH(QString, arg);
        QFETCH(QString, action);
        QFETCH(QString, title);
        SystemMessageViewState s;
        // The row's argument becomes the only argument, index 0, of msgGroupCreated.
        s.setPayload(payload(QStringLiteral(R"({"l10n_key":"msgGroupCreated","args":[%1]})")
                                 .arg(arg)
                                 .toUtf8()
                                 .constData()));
        // The spy is made after setPayload, so it counts only the signals caused by tapLink.
        QSignalSpy dialog(&s, &SystemMessageViewState::toastDialogRequested);
        QCOMPARE(s.tapLink(QStringLiteral("arg:0")), action);
        // Only the toast action asks for the dialog, and it asks exactly once.
        QCOMPARE(dialog.size(), action == QLatin1String("toast") ? 1 : 0);
        if (!dialog.isEmpty())
            QCOMPARE(dialog[0][0].toString(), title);
        // An index with no argument and a link without the "arg:" form both return an empty
        // action.
        QCOMPARE(s.tapLink(QStringLiteral("arg:7")), QString());
        QCOMPARE(s.tapLink(QStringLiteral("https://evil")), QString());
    }

    // A tap on a toast argument opens the dialog, whose fixed title and button read the same in
    // every language; the button closes it.
    void toastDialogKeepsItsFixedTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Japanese") << "ja";
        QTest::newRow("Traditional Chinese") << "zh_TW";
    }
    // The scope guard restores English even when a QVERIFY returns early. The title and button
    // must be the same fixed strings under every locale in the data.
    void toastDialogKeepsItsFixedTexts()
    {
        QFETCH(QString, language);
        L10n::instance().setLocaleCode(language);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("testPayload"),
            QVariant::fromValue(payload(
                R"({"l10n_key":"msgGroupCreated","args":[{"type":"toast","text":"2","meta":{"toast":{"content_text":"Bo"}}}]})")));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 320
                SystemMessageView { width: parent.width; payload: testPayload }
            })");
        // The inline QML's only root object is the window; value(0) gives null if loading failed,
        // and the QVERIFY below catches that.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *text = nullptr;
        // QTRY_VERIFY polls because the text item may not exist until the view has laid out.
        QTRY_VERIFY((text = findVisible(window->contentItem(), QStringLiteral("systemMessageText"))));
        // Emits the text item's linkActivated signal directly, as a click on the toast argument's
        // link would.
        QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("arg:0")));
        auto *dialog = window->findChild<QObject *>(QStringLiteral("systemToastDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("提示"));
        QQuickItem *confirm = nullptr;
        // The confirm button is looked up only after the dialog opens, since its content is
        // created with the dialog.
        QTRY_VERIFY((confirm = anywhere(window, "systemToastConfirm")));
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("確定"));
        // Clicks the button's centre, mapped into window coordinates.
        QTest::mouseClick(window, Qt::LeftButton, {},
            confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The window is deleted while the engine is still alive.
        delete window;
    }

    // Removed members whose names hold a right-to-left override: the line, and the dialog that a
    // tap on the removed members opens, show each name in the order it was written.
    void removedMembersReadAsWritten()
    {
        // The right-to-left override must be gone from the line, and the toast argument must be
        // wrapped in first-strong isolate and pop directional isolate marks. In the dialog, each
        // line is isolated on its own, and only lines that held an override are wrapped, so "Bob"
        // stays bare.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("testPayload"),
            QVariant::fromValue(payload(
                R"({"l10n_key":"msgMembersRemoved","args":[{"type":"user","text":"Carol","meta":{"user_id":"u-1"}},)"
                R"({"type":"toast","text":"Eve\u202Egnp.exe, Bob","meta":{"toast":{"title_l10n_key":"msgToastRemovedMembersTitle",)"
                R"("content_text":"Eve\u202Egnp.exe\nBob\nMallory\u202Egnp.exe"}}}]})")));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 320
                SystemMessageView { width: parent.width; payload: testPayload }
            })");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *text = nullptr;
        QTRY_VERIFY((text = findVisible(window->contentItem(), QStringLiteral("systemMessageText"))));
        const QChar fsi(0x2068);
        const QChar pdi(0x2069);
        const QString line = text->property("text").toString();
        // On failure, QVERIFY2 prints the line, which shows where an override survived.
        QVERIFY2(!line.contains(QChar(0x202E)), qPrintable(line));
        QVERIFY(line.contains(fsi + QStringLiteral("Evegnp.exe, Bob") + pdi));

        // "arg:1" is the toast argument; "arg:0" is the user Carol.
        QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("arg:1")));
        auto *dialog = window->findChild<QObject *>(QStringLiteral("systemToastDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The title comes from title_l10n_key, looked up in the English table.
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Removed Members"));
        QQuickItem *content = nullptr;
        QTRY_VERIFY((content = anywhere(window, "systemToastContent")));
        QCOMPARE(content->property("text").toString(),
            fsi + QStringLiteral("Evegnp.exe") + pdi + QStringLiteral("\nBob\n") + fsi
                + QStringLiteral("Mallorygnp.exe") + pdi);
        // Hands the window, with the dialog open, to PageTest::screenshotThemesAndJapanese under
        // the name "removed-members-dialog".
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("removed-members-dialog"));
        delete window;
    }

    // A user argument without meta must still render. Any warning that names the module's qrc path
    // fails the test, so QML errors inside SystemMessageView surface here. The warning filter is
    // set before loadData so that it covers loading.
    void viewLoads()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("testPayload"),
            QVariant::fromValue(payload(
                R"({"l10n_key":"msgGroupCreated","args":[{"type":"user","text":"Ann"}]})")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 200
                SystemMessageView { width: parent.width; payload: testPayload }
            })");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A std::function lets the lambda call itself. Unlike findVisible, it searches by name
        // alone, whatever the visibility.
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QLatin1String("systemMessageText"))
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        QQuickItem *text = find(window->contentItem());
        QVERIFY(text);
        // The name is shown inside the coloured font tag even without a user id, and a non-zero
        // height proves the text was laid out.
        QVERIFY(text->property("text").toString().contains(QStringLiteral("Ann</font>")));
        QVERIFY(text->height() > 0);
        window->close();
        delete window;
    }
};

QUILLMERE_TEST(TestSystemMessage)
#include "tst_systemmessage.moc"
