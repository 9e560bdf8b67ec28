#include "common/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"
#include "platform/DeepLinks.h"
#include "platform/SingleInstance.h"
#include "platform/ToolkitTranslations.h"
#include "utils/UtilsQml.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

Q_LOGGING_CATEGORY(lcMain, "quillmere.main", QtWarningMsg)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // A second start hands its links to the running instance and ends.
    const QStringList links = DeepLinks::linksFromArguments(QGuiApplication::arguments());
    SingleInstance instance(PlatformPaths::appSupportDir());
    if (instance.start(links) == SingleInstance::Role::handedOver)
        return 0;
    QObject::connect(
        &instance, &SingleInstance::linkReceived, &DeepLinks::instance(), &DeepLinks::deliver);
    if (!links.isEmpty())
        DeepLinks::instance().setInitialLink(links.first());

    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        Global::socketInfo = handler().initPublic();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillmere: cannot start the core: %s\n", e.what());
        return 2;
    }
    qCDebug(lcMain) << "initPublic done" << stopwatch.elapsed() << "ms";

    qmlRegisterSingletonInstance("Quillmere", 1, 0, "L10n", &L10n::instance());
    registerUtilsQmlTypes();
    ToolkitTranslations toolkitTexts(L10n::instance());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/pages/RavoloApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        window->show();
        window->raise();
        window->requestActivate();
    });
    return app.exec();
}
