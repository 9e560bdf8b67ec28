#include "L10nTestSupport.h"

#include <QGuiApplication>
#include <QtTest>

// Runs the test classes of the message tables in turn.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int failed = 0;
    for (auto make :
        {makeLocaleResolutionTest, makeMessagesTest, makeGeneratorTest, makeViewTest}) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
