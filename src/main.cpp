#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "platform/DeepLinks.h"
#include "platform/ScreenProtector.h"
#include "services/SingleInstance.h"
#include "platform/ToolkitTranslations.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"
#include "services/SharedMedia.h"
#include "theme/SoftwareRipples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcMain, "quillmere.main", QtWarningMsg)

int main(int argc, char *argv[])
{
    // The usage needs no display: it is printed before the platform plugin loads.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        for (const char *withValue : {"--share-text", "--share-link", "--share-file"}) {
            if (std::strcmp(argv[i], withValue) == 0)
                ++i; // its value is no option
        }
        if (i >= argc)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(LaunchArguments::usage().toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    // The scene graph sizes its texture atlas to the first window (2048x1024, 8 MiB, at the
    // client's first size; more on a large screen). The icons and avatars it holds fit one of
    // 512x512, and another is made when one is full; larger images have textures of their own.
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
    }
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    SoftwareRipples::installIfSoftware();

    // Links and shared content on the command line; a bad argument shares nothing.
    const LaunchArguments launch
        = LaunchArguments::parse(QGuiApplication::arguments(), QDir::currentPath());
    if (launch.help) {
        std::fputs(LaunchArguments::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!launch.errors.isEmpty()) {
        for (const QString &error : launch.errors)
            std::fprintf(stderr, "quillmere: %s\n", error.toLocal8Bit().constData());
        std::fprintf(stderr, "quillmere: nothing was shared; see quillmere --help\n");
        return 2;
    }

    // A second start hands its links and shared items to the running instance and ends.
    SingleInstance instance(PlatformPaths::appSupportDir());
    const SingleInstance::Role role = instance.start(launch.links, launch.sharedItems);
    if (role == SingleInstance::Role::handedOver)
        return 0;
    if (role == SingleInstance::Role::failed) {
        std::fprintf(stderr, "quillmere: the running Quillmere did not take the hand-over: %s\n",
            instance.lastError().toLocal8Bit().constData());
        return 1;
    }
    QObject::connect(
        &instance, &SingleInstance::linkReceived, &DeepLinks::instance(), &DeepLinks::deliver);
    QObject::connect(&instance, &SingleInstance::sharedItemsReceived, &SharedMedia::instance(),
        &SharedMedia::add);
    if (!launch.links.isEmpty())
        DeepLinks::instance().setInitialLink(launch.links.first());
    // Opened by the home screen after its first frame.
    SharedMedia::instance().add(launch.sharedItems);

    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        Global::socketInfo = handler().initPublic();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillmere: cannot start the core: %s\n", e.what());
        return 2;
    }
    qCDebug(lcMain) << "initPublic done" << stopwatch.elapsed() << "ms";
    // No screen starts protected; not waited for.
    ScreenProtector::disableScreenshotProtection();

    ToolkitTranslations toolkitTexts(L10n::instance());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(PageRegistry::url(QString::fromLatin1(PageName::RavoloApp)));
    if (engine.rootObjects().isEmpty())
        return 1;
    // The file selector the engine installs at its first load looks for "+selector" folders
    // beside every URL it resolves (each icon, each page); the client has none.
    for (QQmlAbstractUrlInterceptor *interceptor : engine.urlInterceptors())
        engine.removeUrlInterceptor(interceptor);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        window->show();
        window->raise();
        window->requestActivate();
    });
    const int status = app.exec();
    // The event socket's reconnection loop ends while the application still exists.
    UnixSocketListener::instance().stop();
    // Reads under way on worker threads (the conversation list's reload) end before the
    // core's library goes.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
