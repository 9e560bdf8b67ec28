/*
 * Subscribes to global events for as long as this object lives and passes each apiResponse event
 * whose data converts to Json to HandlerAsync::handleApiResponse; every other event type is
 * ignored.
 */
#include "pages/RavoloAppState.h"

#include "libso/HandlerAsync.h"

RavoloAppState::RavoloAppState(QObject *parent)
    : QObject(parent)
{
    _events = listenGlobalEvents(this, [this](const GlobalEvent &e) { onGlobalEvent(e); });
}

void RavoloAppState::onGlobalEvent(const GlobalEvent &event)
{
    switch (event.type) {
    case GlobalEventType::apiResponse:
        if (event.data.canConvert<Json>())
            HandlerAsync::handleApiResponse(event.data.value<Json>());
        break;
    default:
        break;
    }
}
