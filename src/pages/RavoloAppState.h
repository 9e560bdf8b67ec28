#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// State of the root view: completes asynchronous core calls from their
// apiResponse events for as long as the application runs.
class RavoloAppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit RavoloAppState(QObject *parent = nullptr);

private:
    void onGlobalEvent(const GlobalEvent &event);

    GlobalEventSubscription _events;
};
