/*
 * Tests the composer's text input: a formatter and limiter that cap text by a cost budget, and a
 * key handler that turns Enter and Ctrl+V on one text area into signals. The pure checks call the
 * formatter's formatEdit and cost, and the handler's classify, directly. The remaining tests build
 * a window from windowQml in init and drive it with real key events. In that window the area is
 * watched by the handler and limited to 6 units, and the field is limited to 48 units. Every test
 * gets a fresh engine and window with focus on the area, and the QML counters sends and pastes
 * record the handler's signals.
 */
#include "conversation/composer/ChatKeyHandler.h"
#include "ui/MixedLengthFormatter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include "TestRegistry.h"

namespace {

// The area's budget of 6 is just one emoji, so "ab" plus an emoji overflows it. The handler
// targets only the area, so keys typed into the field reach no callback.
const char *windowQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere

ApplicationWindow {
    width: 400; height: 300; visible: true
    property int sends: 0
    property int pastes: 0
    TextArea { id: area; objectName: "area"; width: 300; height: 100 }
    TextField { id: field; objectName: "field"; y: 150; width: 300 }
    ChatKeyHandler {
        objectName: "keys"; target: area
        onSendRequested: sends++
        onPasteRequested: pastes++
    }
    MixedLengthLimiter { objectName: "fieldLimit"; target: field; maxUnits: 48 }
    MixedLengthLimiter { objectName: "areaLimit"; target: area; maxUnits: 6 }
}
)";

// Repeats one CJK ideograph n times; by the costs tested below each one costs 3, so 16 of them
// fill a budget of 48.
QString cjk(int n)
{
    return QString(QChar(0x4E2D)).repeated(n);
}

// QTest has no keyClicks for a QWindow.
void typeText(QWindow *w, const QString &ascii)
{
    // Each character is sent through toLatin1, so only Latin-1 text is typed as written.
    for (const QChar c : ascii)
        QTest::keyClick(w, c.toLatin1());
}

// One emoji, stored as a surrogate pair of two UTF-16 units, which the tests price at 6.
QString emoji()
{
    return QString::fromUtf8("😀");
}

} // namespace

class TestTextInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;
    // cleanup resets the window before the engine, so the QML objects are gone before the engine
    // that made them.
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *area = nullptr;
    QQuickItem *field = nullptr;

    // These read counters that the QML signal handlers increment.
    int sends() const { return window->property("sends").toInt(); }
    int pastes() const { return window->property("pastes").toInt(); }
    QString areaText() const { return area->property("text").toString(); }
    QString fieldText() const { return field->property("text").toString(); }

private slots:
    void init()
    {
        engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData(windowQml, QUrl());
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        // ApplicationWindow is a QQuickWindow, so the cast keeps the root and the unique_ptr takes
        // ownership of it.
        window.reset(qobject_cast<QQuickWindow *>(root));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        area = window->findChild<QQuickItem *>("area");
        field = window->findChild<QQuickItem *>("field");
        QVERIFY(area && field);
        // The key handler watches only the area. QTRY is used because focus arrives once the
        // window is active, not at once.
        area->forceActiveFocus();
        QTRY_VERIFY(area->hasActiveFocus());
    }
    void cleanup()
    {
        window.reset();
        engine.reset();
    }

    // --- the pure formatter ---

    void budgets_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("kept");
        const QString latin48 = QString(QLatin1Char('a')).repeated(48);
        QTest::newRow("48 Latin letters fit 48") << 48 << latin48 << latin48;
        QTest::newRow("49th letter is cut") << 48 << latin48 + "b" << latin48;
        QTest::newRow("16 CJK fit 48") << 48 << cjk(16) << cjk(16);
        QTest::newRow("17th CJK is cut") << 48 << cjk(17) << cjk(16);
        QTest::newRow("15 CJK and 3 letters fit exactly")
            << 48 << cjk(15) + "abc" << cjk(15) + "abc";
        QTest::newRow("one more letter is cut") << 48 << cjk(15) + "abcd" << cjk(15) + "abc";
        QTest::newRow("one emoji fits 6") << 6 << emoji() << emoji();
        QTest::newRow("second emoji is cut") << 6 << emoji() + emoji() << emoji();
        QTest::newRow("half an emoji is never kept") << 6 << "a" + emoji() << "a";
        QTest::newRow("budget 4 keeps no emoji") << 4 << emoji() << "";
        QTest::newRow("e-acute costs 1")
            << 3 << QString::fromUtf8("ééé") << QString::fromUtf8("ééé");
        QTest::newRow("Vietnamese letter costs 3")
            << 5 << QString::fromUtf8("ạạ") << QString::fromUtf8("ạ");
        QTest::newRow("U+00FF costs 1, U+0100 costs 3")
            << 3 << QString(QChar(0xFF)) + QChar(0x100) << QString(QChar(0xFF));
        QTest::newRow("empty") << 0 << ""
                               << "";
        QTest::newRow("budget 0 keeps nothing") << 0 << "a"
                                                << "";
    }
    void budgets()
    {
        QFETCH(int, budget);
        QFETCH(QString, proposed);
        QFETCH(QString, kept);
        const MixedLengthFormatter f(budget);
        MixedLengthFormatter::EditingValue in;
        in.text = proposed;
        // The selection at 1 and the composing region 0..1 let an untouched edit be compared
        // whole, and let a cut edit show them reset.
        in.selectionStart = 1;
        in.selectionEnd = 1;
        in.composingStart = 0;
        in.composingEnd = 1;
        // Example: "a" plus an emoji at budget 6 costs 1 + 6 = 7, so the emoji is dropped whole,
        // "a" is kept and the caret moves to 1.
        const auto out = f.formatEdit({}, in);
        QCOMPARE(out.text, kept);
        if (kept == proposed) {
            QCOMPARE(out, in); // unchanged, selection and composing region included
        } else {
            QCOMPARE(out.selectionStart, int(kept.size()));
            QCOMPARE(out.selectionEnd, int(kept.size()));
            QCOMPARE(out.composingStart, -1);
            QCOMPARE(out.composingEnd, -1);
        }
        // Whatever is cut, the text kept never costs more than the budget.
        QVERIFY(MixedLengthFormatter::cost(out.text) <= budget);
    }

    void costs()
    {
        QCOMPARE(MixedLengthFormatter::cost(u"abc"), 3);
        QCOMPARE(MixedLengthFormatter::cost(cjk(2)), 6);
        QCOMPARE(MixedLengthFormatter::cost(emoji()), 6);
        // é costs 1 and 中 costs 3, giving 4.
        QCOMPARE(MixedLengthLimiter::costOf(QString::fromUtf8("é中")), 4);
    }

    // --- the formatter on a text field ---

    void typingStopsAtTheBudget()
    {
        field->forceActiveFocus();
        // Fifty keys are typed, and the last two are refused once 48 units are used.
        typeText(window.get(), QString(QLatin1Char('x')).repeated(50));
        QCOMPARE(fieldText(), QString(QLatin1Char('x')).repeated(48));
    }

    void pasteKeepsTheHeadWithCaretAtTheEnd()
    {
        field->forceActiveFocus();
        QGuiApplication::clipboard()->setText(QString(QLatin1Char('p')).repeated(100));
        // The 100 pasted letters are cut to their first 48, with the caret placed at the end.
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(fieldText(), QString(QLatin1Char('p')).repeated(48));
        QCOMPARE(field->property("cursorPosition").toInt(), 48);
        QCOMPARE(pastes(), 0); // the key handler watches the other field
    }

    void programTextIsCutAtTheNextEdit()
    {
        // Text set from code is not cut when it is set: the 60 letters stay until an edit.
        field->setProperty("text", QString(QLatin1Char('q')).repeated(60));
        QCOMPARE(fieldText().size(), 60);
        field->forceActiveFocus();
        field->setProperty("cursorPosition", 60);
        // Typing z at the end makes 61 letters; the head is kept at 48, so the z is dropped along
        // with the 12 extra q's.
        QTest::keyClick(window.get(), Qt::Key_Z);
        QCOMPARE(fieldText(), QString(QLatin1Char('q')).repeated(48));
    }

    void textAreaNeverKeepsHalfAnEmoji()
    {
        typeText(window.get(), "ab");
        QGuiApplication::clipboard()->setText(emoji() + "z");
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        // Pasting the emoji plus z would cost 2 + 6 + 1 = 9. The emoji does not fit the 4 units
        // left, and the z after it is dropped too.
        QCOMPARE(areaText(), QStringLiteral("ab")); // "ab" costs 2, the emoji 6: removed whole
        QCOMPARE(area->property("cursorPosition").toInt(), 2);
    }

    // --- the key handler ---

    void classify_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("action");
        using A = ChatKeyHandler::Action;
        // Enter sends with no modifier or with Ctrl. Adding Shift passes the key on whatever else
        // is held, and keypad Enter is a different key that also passes on.
        QTest::newRow("Enter sends") << int(Qt::Key_Return) << int(Qt::NoModifier) << int(A::send);
        QTest::newRow("Shift+Enter breaks the line")
            << int(Qt::Key_Return) << int(Qt::ShiftModifier) << int(A::passOn);
        QTest::newRow("Ctrl+Enter sends")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << int(A::send);
        QTest::newRow("Ctrl+Shift+Enter breaks the line")
            << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << int(A::passOn);
        QTest::newRow("keypad Enter is not Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(A::passOn);
        QTest::newRow("Ctrl+V pastes")
            << int(Qt::Key_V) << int(Qt::ControlModifier) << int(A::paste);
        QTest::newRow("Ctrl+Shift+V pastes")
            << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << int(A::paste);
        QTest::newRow("V alone types") << int(Qt::Key_V) << int(Qt::NoModifier) << int(A::passOn);
        QTest::newRow("Alt+V types") << int(Qt::Key_V) << int(Qt::AltModifier) << int(A::passOn);
        QTest::newRow("other keys pass")
            << int(Qt::Key_A) << int(Qt::ControlModifier) << int(A::passOn);
    }
    void classify()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // QTEST compares the classified action with the row's "action" column.
        QTEST(int(ChatKeyHandler::classify(key, Qt::KeyboardModifiers(modifiers))), "action");
    }

    void enterSendsWithoutALineBreak()
    {
        typeText(window.get(), "hi");
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(sends(), 1);
        // A sending Enter is consumed, so no line break is added to the text.
        QCOMPARE(areaText(), QStringLiteral("hi"));
    }

    void shiftEnterBreaksTheLine()
    {
        auto *limit = window->findChild<QObject *>("areaLimit");
        // The area's budget is raised for this test only, because init builds a fresh window for
        // each test.
        limit->setProperty("maxUnits", 100);
        typeText(window.get(), "a");
        QTest::keyClick(window.get(), Qt::Key_Return, Qt::ShiftModifier);
        typeText(window.get(), "b");
        QCOMPARE(sends(), 0);
        // Either a line feed or U+2029, the paragraph separator, counts as the line break here.
        QVERIFY(areaText().contains(u'\n') || areaText().contains(QChar(0x2029)));
    }

    void keypadEnterDoesNotSend()
    {
        QTest::keyClick(window.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(sends(), 0);
    }

    void ctrlVCallsBackAndPastes()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        // The paste signal fires, yet the clipboard text is still inserted: Ctrl+V is not
        // swallowed.
        QCOMPARE(pastes(), 1);
        QCOMPARE(areaText(), QStringLiteral("xy"));
    }

    void releasesAndRepeatsPassOn()
    {
        QTest::keyRelease(window.get(), Qt::Key_Return);
        // The last argument marks this press as an auto-repeat. Neither it nor the release above
        // sends.
        QKeyEvent repeat(
            QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(window.get(), &repeat);
        QCOMPARE(sends(), 0);
    }

    void unfocusedInputReachesNoCallback()
    {
        // With focus in the field, Enter and Ctrl+V never reach the handler that watches the area.
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(sends(), 0);
        QCOMPARE(pastes(), 0);
    }

    void disabledHandlerPassesEverything()
    {
        // With the handler disabled, Enter does not send.
        window->findChild<QObject *>("keys")->setProperty("enabled", false);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(sends(), 0);
    }
};

QUILLMERE_TEST(TestTextInput)
#include "tst_textinput.moc"
