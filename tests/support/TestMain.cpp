/*
 * Keeps the registry of test classes and program-wide steps, then runs them from main. The
 * QUILLMERE_TEST macros fill the lists at load time, before main starts. main then runs the early
 * steps and takes out the -class and -classes options. It makes the application object and runs
 * the setups, then the bus check at start, then each chosen class, the finishes and the bus check
 * at end. Every failure count is summed into one exit code.
 */
#include "BusServices.h"
#include "TestRegistry.h"

#include <QtTest>

#ifdef QUILLMERE_TEST_GUI
#include <QGuiApplication>
#endif

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Entry
{
    const char *name;
    TestRegistry::Factory factory;
};

// The list is a function-local static, so a registration run from another file's static
// initializer finds it built, whatever order the files initialize in.
std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

std::vector<TestRegistry::Step> &setups()
{
    static std::vector<TestRegistry::Step> list;
    return list;
}

std::vector<TestRegistry::EarlyStep> &earlySteps()
{
    static std::vector<TestRegistry::EarlyStep> list;
    return list;
}

std::vector<TestRegistry::Step> &finishes()
{
    static std::vector<TestRegistry::Step> list;
    return list;
}

} // namespace

int TestRegistry::add(const char *name, Factory factory)
{
    entries().push_back({name, factory});
    // The size is returned only so the macro's static has a value to initialize from.
    return int(entries().size());
}

int TestRegistry::addSetup(Step step)
{
    setups().push_back(step);
    return int(setups().size());
}

int TestRegistry::addEarly(EarlyStep step)
{
    earlySteps().push_back(step);
    return int(earlySteps().size());
}

int TestRegistry::addFinish(Step step)
{
    finishes().push_back(step);
    return int(finishes().size());
}

// Usage: <program> [-class Name] [Qt Test options]. Without -class every
// registered class runs in turn; -classes lists them.
int main(int argc, char **argv)
{
    // Runs before any application object exists; the first step giving 0 or more ends the program
    // with that code.
    for (TestRegistry::EarlyStep step : earlySteps()) {
        if (const int rc = step(argc, argv); rc >= 0)
            return rc;
    }
    const char *only = nullptr;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // A "-class" with a name after it is kept from Qt Test. A "-class" that is the last
        // argument passes through as it stands.
        if (std::strcmp(argv[i], "-class") == 0 && i + 1 < argc) {
            only = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "-classes") == 0) {
            for (const Entry &e : entries())
                std::printf("%s\n", e.name);
            return 0;
        }
        args.push_back(argv[i]);
    }
    int count = int(args.size());
    // The argv copy ends in a null pointer as main's does; count leaves it out. The application
    // object may drop its own options and lower count, and qExec then gets that same list.
    args.push_back(nullptr);

#ifdef QUILLMERE_TEST_GUI
    QGuiApplication app(count, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
#else
    QCoreApplication app(count, args.data());
#endif

    for (TestRegistry::Step step : setups()) {
        if (const int rc = step(); rc != 0)
            return rc;
    }

    // The failure count starts from the bus check at start.
    int failed = BusServices::checkAtStart();
    bool found = false;
    for (const Entry &e : entries()) {
        if (only && std::strcmp(only, e.name) != 0)
            continue;
        found = true;
        // Each class gets a fresh object, destroyed before the next class runs.
        const std::unique_ptr<QObject> test = e.factory();
        failed += QTest::qExec(test.get(), count, args.data());
    }
    if (!found) {
        // Exits with 2 when the -class name matched no entry, or when nothing is registered.
        std::fprintf(stderr, "no test class %s\n", only ? only : "is registered");
        return 2;
    }
    for (TestRegistry::Step step : finishes())
        failed += step();
    failed += BusServices::checkAtEnd();
    // Any total above zero gives exit code 1, whatever the count.
    return failed == 0 ? 0 : 1;
}
