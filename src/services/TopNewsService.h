#pragma once

#include "common/Json.h"
#include "models/TopNews.h"

#include <QList>

#include <qcoro/qcorotask.h>

// Fetches the current announcements through the core. Static members only; it
// keeps nothing and filters nothing.
class TopNewsService
{
public:
    TopNewsService() = delete;

    // Time-out of CoreApi::System::topNews, in seconds.
    static constexpr int fetchTimeoutSeconds = 10;

    // CoreApi::System::topNews with 10 s. The announcements in the core's order; the empty
    // list on any failure (time-out, bridge failure, data that is not a list,
    // one malformed item). The answer's code is not looked at.
    static QCoro::Task<QList<TopNews>> fetchTopNews();
    // Reads one answer envelope as fetchTopNews does; never throws.
    static QList<TopNews> topNewsFromAnswer(const Json &answer);
};
