#pragma once

#include <QObject>

#include <memory>

// Test classes of one test program. Each file registers its classes with
// QUILLMERE_TEST; the program's main runs one class (-class Name) or all.
namespace TestRegistry {

using Factory = std::unique_ptr<QObject> (*)();

// Adds a class; returns a value only so that registration can run at load time.
int add(const char *name, Factory factory);

// Program-wide steps: before the first class (after the application object
// exists) and after the last. A failing setup ends the program.
using Step = int (*)();
int addSetup(Step step);
int addFinish(Step step);

// A step before the application object exists, for programs that a test
// starts again as a helper process: a value of 0 or more ends the program
// with that exit code, a negative one goes on with the tests.
using EarlyStep = int (*)(int argc, char **argv);
int addEarly(EarlyStep step);

} // namespace TestRegistry

#define QUILLMERE_TEST(Class)                                                                    \
    static const int quillmereTestRegistered##Class = TestRegistry::add(                        \
        #Class, []() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); });

#define QUILLMERE_TEST_SETUP(function)                                                          \
    static const int quillmereTestSetup##function = TestRegistry::addSetup(function);
#define QUILLMERE_TEST_FINISH(function)                                                         \
    static const int quillmereTestFinish##function = TestRegistry::addFinish(function);
#define QUILLMERE_TEST_EARLY(function)                                                          \
    static const int quillmereTestEarly##function = TestRegistry::addEarly(function);
