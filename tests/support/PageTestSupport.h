#pragma once

#include "FakeHandler.h"
#include "QuickItems.h"
#include "common/Json.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "platform/SecureStorage.h"
#include "theme/Theme.h"

#include <QHash>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace PageTest {

// What main does before it loads a view: the Material style and the L10n singleton.
inline void prepareQml()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    L10n::instance().setLocaleCode(QStringLiteral("en"));
}

// Signs in the user the view tests' pages show as "me".
void signInTestUser(const QString &userId = QStringLiteral("me-0001"),
    const QString &nickname = QStringLiteral("Aiko"));

// The QML side of a view test. In initTestCase, start() prepares the style, puts the test's
// core behind the client and makes the engine with the app's module; load() and loadPage()
// show windows; in cleanupTestCase, finish() deletes the engine (and the windows still
// open) and takes the core away.
class PageEngine
{
public:
    PageEngine() = default;
    PageEngine(const PageEngine &) = delete;
    PageEngine &operator=(const PageEngine &) = delete;
    ~PageEngine() { finish(); }

    void start(QObject *owner, Handler *core);
    void finish();
    QQmlApplicationEngine *engine() const { return _engine; }
    // The window that qml makes, once shown; null when it does not show.
    QQuickWindow *load(const QByteArray &qml);
    // A window whose stack "rootStack" starts with page (see pageWindowQml).
    QQuickWindow *loadPage(const QString &page, int width = 480, int height = 720);

private:
    QQmlApplicationEngine *_engine = nullptr;
    bool _started = false;
};

// The window of page (the home screen, or the conversation list) at that width with the first
// conversation of its list opened by a click on the row, as a user opens it; *chat is then the
// private conversation's page, showing a message and settled in its stack. *chat stays null
// (with a warning of the step) when it did not open; the window is null when it did not show.
QQuickWindow *openChatFromList(PageEngine &pages, const QString &page, int width, QQuickItem **chat);

// The item of that name under root, through QObject children and visual
// children both (delegates of repeaters have no QObject parent).
inline QQuickItem *findItem(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (auto *item = root->findChild<QQuickItem *>(name))
        return item;
    QQuickItem *start = qobject_cast<QQuickItem *>(root);
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        start = window->contentItem();
    if (!start)
        return nullptr;
    QList<QQuickItem *> queue {start};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name)
            return item;
        queue += item->childItems();
    }
    return nullptr;
}

template<typename T = QQuickItem> T *find(QObject *root, const QString &name)
{
    if constexpr (std::is_same_v<T, QQuickItem>)
        return findItem(root, name);
    else
        return root ? root->findChild<T *>(name) : nullptr;
}

inline void click(QQuickItem *item)
{
    QVERIFY(item && item->window());
    QVERIFY2(waitForFrames(item->window()), "the window drew no frame");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Clicks the item once its place in the window has stopped changing: a list that is still
// laying out or moving its rows (a card growing as its results appear, say) would otherwise take
// the click on another row.
inline void clickWhenSettled(QQuickItem *item)
{
    QVERIFY(item && item->window());
    auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    QPointF last = centre();
    int steady = 0;
    for (int waited = 0; steady < 3 && waited < 5000; waited += 50) {
        QTest::qWait(50); // the item does not move between three reads in a row
        const QPointF now = centre();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
    QVERIFY2(steady >= 3, "the item kept moving");
    click(item);
}

// Saves a picture of the window when QUILLMERE_SCREENSHOT_DIR names a folder
// (for people to look at; the tests do not compare pictures).
inline void screenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window)
        return;
    // Nothing moves in the tests (see NoMotion.cpp): the frames after the last change show it.
    waitForFrames(window);
    window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Pictures of the window in the light and the dark theme, name-light and name-dark (see
// screenshot); the theme is put back afterwards.
inline void screenshotThemes(QQuickWindow *window, const QString &name)
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
        return;
    const auto was = KVStorePublic::ThemeMode(Theme::instance().themeMode());
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    screenshot(window, name + QStringLiteral("-light"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    screenshot(window, name + QStringLiteral("-dark"));
    Theme::instance().setThemeMode(was);
}

// Pictures of the window in the light and the dark theme, in English and in Japanese
// (see screenshot); the theme and the language are put back afterwards.
inline void screenshotThemesAndJapanese(QQuickWindow *window, const QString &name)
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
        return;
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    screenshot(window, name + QStringLiteral("-light"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    screenshot(window, name + QStringLiteral("-dark"));
    L10n::instance().setLocaleCode(QStringLiteral("ja"));
    screenshot(window, name + QStringLiteral("-dark-ja"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    screenshot(window, name + QStringLiteral("-light-ja"));
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
}

// A page file written for a test, as a file: URL text.
inline QString writePage(const QTemporaryDir &dir, const QString &name, const QByteArray &qml)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(qml);
    f.close();
    return QUrl::fromLocalFile(f.fileName()).toString();
}

// Runs a task to its end in the background and keeps its result.
template<typename T> struct Outcome
{
    bool done = false;
    T value {};
};

template<typename T> std::shared_ptr<Outcome<T>> follow(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        o->value = co_await std::move(t);
        o->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// A FakeHandler with key-value stores and scripted answers by method.
class ScriptedHandler : public FakeHandler
{
public:
    QHash<QString, Json> kv; // account store
    QHash<QString, Json> publicKv; // public store
    QHash<QString, Json> answers; // method -> answer envelope

    ScriptedHandler()
    {
        onCall = [this](const QString &method, const QString &params) -> Json {
            if (isMethod(method, M::Kv::get) || isMethod(method, M::PublicKv::get)) {
                const Json p = Json::parse(params.toStdString(), nullptr, false);
                const QString key = p.is_object() && p.contains("key")
                    ? QString::fromStdString(p["key"].get<std::string>())
                    : QString();
                const auto &store = isMethod(method, M::Kv::get) ? kv : publicKv;
                if (!store.contains(key))
                    return Json {{"code", 0}, {"message", ""}, {"data", nullptr}};
                return Json {{"code", 0}, {"message", ""}, {"data", store.value(key)}};
            }
            if (answers.contains(method))
                return answers.value(method);
            return Json {{"code", 1001}, {"message", "unknown method: " + method.toStdString()}};
        };
    }
};

// Secure storage kept in memory, that can be made unreachable.
class MemorySecureStorage : public SecureStorage
{
public:
    QHash<QString, QString> items;
    bool reachable = true;
    int removalsToRefuse = 0; // the next removals fail, as a locked keyring would

    QCoro::Task<SecureStorageResult> read(QString key) override
    {
        if (!reachable)
            co_return SecureStorageResult::error(SecureStorageResult::Status::unavailable,
                QStringLiteral("no secure storage is reachable"));
        co_return SecureStorageResult::success(items.value(key));
    }
    QCoro::Task<SecureStorageResult> write(QString key, QString value) override
    {
        if (!reachable)
            co_return SecureStorageResult::error(SecureStorageResult::Status::unavailable,
                QStringLiteral("no secure storage is reachable"));
        items.insert(key, value);
        co_return SecureStorageResult::success();
    }
    QCoro::Task<SecureStorageResult> remove(QString key) override
    {
        if (removalsToRefuse > 0) {
            --removalsToRefuse;
            co_return SecureStorageResult::error(
                SecureStorageResult::Status::failed, QStringLiteral("the collection is locked"));
        }
        items.remove(key);
        co_return SecureStorageResult::success();
    }
};

} // namespace PageTest
