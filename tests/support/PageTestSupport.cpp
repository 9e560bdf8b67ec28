#include "PageTestSupport.h"

#include "QuickItems.h"
#include "common/Global.h"
#include "models/User.h"

namespace PageTest {

void signInTestUser(const QString &userId, const QString &nickname)
{
    User me;
    me.userId = userId;
    me.nickname = nickname;
    Global::setCurrentUser(me);
}

void PageEngine::start(QObject *owner, Handler *core)
{
    prepareQml();
    setHandler(core);
    _started = true;
    _engine = new QQmlApplicationEngine(owner);
    _engine->addImportPath(QStringLiteral("qrc:/"));
}

void PageEngine::finish()
{
    delete _engine;
    _engine = nullptr;
    if (_started)
        setHandler(nullptr);
    _started = false;
}

QQuickWindow *PageEngine::load(const QByteArray &qml)
{
    if (!_engine)
        return nullptr;
    const int before = int(_engine->rootObjects().size());
    _engine->loadData(qml);
    if (_engine->rootObjects().size() <= before)
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(_engine->rootObjects().last());
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

QQuickWindow *PageEngine::loadPage(const QString &page, int width, int height)
{
    return load(pageWindowQml(page, width, height));
}

} // namespace PageTest
