// The floor of the start-up benchmark: a bare Qt Quick window of the client's size, started by
// the same Qt on the same platform and seen by the same probe as the client's home screen
// (its one item is named "homePage" for the probe).

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
Window {
    visible: true
    width: 1100
    height: 720
    title: "Bare window"
    Rectangle {
        objectName: "homePage"
        anchors.fill: parent
        color: "white"
        Text {
            anchors.centerIn: parent
            text: "Bare window"
        }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
