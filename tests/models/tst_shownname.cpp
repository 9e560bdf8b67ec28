// Names others chose, as the user is shown them: direction controls cannot reorder them or the
// text around them; plain names stay as they are.
#include "models/GroupMemberSimpleInfo.h"
#include "models/ShownName.h"
#include "models/UserSimpleInfo.h"

#include <QtTest>
#include "TestRegistry.h"

namespace {

// U+2068 (first strong isolate) and U+2069 (pop directional isolate) are the pair that the
// expected output wraps around a name when it has to be isolated.
const QString fsi = QStringLiteral("\u2068");
const QString pdi = QStringLiteral("\u2069");

} // namespace

class TestShownName : public QObject
{
    Q_OBJECT

private slots:
    // The rows show what shownName does. It removes each embedding, override and isolate control.
    // It wraps the result in fsi and pdi when something was removed or when the name holds
    // right-to-left letters. Plain left-to-right names, the empty string and directional marks
    // come back unchanged.
    void namesAreShownAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Alice") << QStringLiteral("Alice");
        QTest::newRow("cjk and emoji") << QStringLiteral("山田 😀") << QStringLiteral("山田 😀");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("right-to-left override in a file name")
            << QStringLiteral("invoice\u202Efdp.desktop") << fsi + QStringLiteral("invoicefdp.desktop") + pdi;
        QTest::newRow("every embedding and isolate control")
            << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069")
            << fsi + QStringLiteral("abcdefg") + pdi;
        // A stray pdi in the name would end the isolate the view puts around it, so it is removed
        // like the other controls.
        QTest::newRow("a pop that would close the view's isolate")
            << QStringLiteral("x\u2069: hi") << fsi + QStringLiteral("x: hi") + pdi;
        QTest::newRow("hebrew is isolated, not changed")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << fsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD") + pdi;
        QTest::newRow("arabic beside latin")
            << QStringLiteral("Sam \u0633\u0627\u0645") << fsi + QStringLiteral("Sam \u0633\u0627\u0645") + pdi;
        QTest::newRow("marks stay") << QStringLiteral("a\u200Eb") << QStringLiteral("a\u200Eb");
        // Once the controls are gone nothing is left, so the result is an empty string, not an
        // isolate pair around nothing.
        QTest::newRow("only controls") << QStringLiteral("\u202E\u202C") << QString();
    }
    void namesAreShownAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(shownName(name), shown);
        // Shown once more, the name does not change again.
        QCOMPARE(shownName(shownName(name)), shown);
    }

    // displayName passes the chosen name through shownName. A remark is chosen over the nickname,
    // and a group nickname over the member's own nickname.
    void recordsGiveTheirNamesShown()
    {
        UserSimpleInfo user;
        user.userId = QStringLiteral("u-1");
        user.nickname = QStringLiteral("\u202Eecila");
        QCOMPARE(user.displayName(), fsi + QStringLiteral("ecila") + pdi);
        user.remark = QStringLiteral("Bob");
        QCOMPARE(user.displayName(), QStringLiteral("Bob"));

        GroupMemberSimpleInfo member;
        member.nickname = QStringLiteral("plain");
        member.groupNickname = QStringLiteral("re\u202Edrah");
        QCOMPARE(member.displayName(), fsi + QStringLiteral("redrah") + pdi);
        // The records themselves keep what the peer wrote.
        QCOMPARE(member.groupNickname, QStringLiteral("re\u202Edrah"));
    }

    // withoutDirectionControls strips the isolates again, so a shown name can be compared with
    // plain text typed or stored elsewhere.
    void comparedWithoutTheControls()
    {
        const QString shown = shownName(QStringLiteral("in\u202Evoice"));
        QVERIFY(shown.contains(QStringLiteral("invoice")));
        QCOMPARE(withoutDirectionControls(shown), QStringLiteral("invoice"));
    }
};

QUILLMERE_TEST(TestShownName)
#include "tst_shownname.moc"
