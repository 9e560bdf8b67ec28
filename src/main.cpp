#include "common/Global.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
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

    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        Global::socketInfo = handler().initPublic();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillmere: cannot start the core: %s\n", e.what());
        return 2;
    }
    qCDebug(lcMain) << "initPublic done" << stopwatch.elapsed() << "ms";

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/pages/RavoloApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
