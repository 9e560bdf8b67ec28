// A second program for the single-instance tests.
//   si_probe <socket dir> <key> start <link>...   starts; prints the role
//   si_probe <socket dir> <key> serve             becomes the running instance and
//                                                 prints the first link handed over
#include "services/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    SingleInstance instance(args[2], args[1]);
    if (args[3] == QLatin1String("serve")) {
        if (instance.start({}) != SingleInstance::Role::primary)
            return 2;
        QObject::connect(&instance, &SingleInstance::linkReceived, &app, [&](const QString &link) {
            std::printf("link %s\n", link.toUtf8().constData());
            std::fflush(stdout);
            app.quit();
        });
        std::printf("listening\n");
        std::fflush(stdout);
        QTimer::singleShot(20000, &app, [&] { app.exit(3); });
        return app.exec();
    }
    const SingleInstance::Role role = instance.start(args.mid(4));
    std::printf("%s\n",
        role == SingleInstance::Role::primary          ? "primary"
            : role == SingleInstance::Role::handedOver ? "handedOver"
                                                       : "standalone");
    return 0;
}
