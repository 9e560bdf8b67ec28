/*
 * Turns the core's announcement answer into a list of TopNews. fetchTopNews awaits
 * CoreApi::System::topNews with the ten-second time-out and hands the answer to topNewsFromAnswer.
 * topNewsFromAnswer reads the envelope with readList and turns any std::exception into an empty
 * list.
 */
#include "services/TopNewsService.h"

#include "common/RecordError.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/System.h"

#include <QLoggingCategory>

// With the threshold at QtWarningMsg, the debug line written for an unreadable answer stays silent
// unless this category is enabled.
Q_LOGGING_CATEGORY(lcTopNews, "quillmere.topnews", QtWarningMsg)

namespace {

// A non-array, or any single non-object item, throws RecordError, so one bad entry discards the
// whole list rather than being skipped.
QList<TopNews> readList(const Json &data)
{
    if (!data.is_array())
        throw RecordError("the announcements are not a list");
    QList<TopNews> list;
    // Each accepted item appends exactly one entry, so the array size is the final size.
    list.reserve(qsizetype(data.size()));
    for (const Json &item : data) {
        if (!item.is_object())
            throw RecordError("an announcement is not an object");
        list.append(TopNews::fromJson(item));
    }
    return list;
}

} // namespace

QCoro::Task<QList<TopNews>> TopNewsService::fetchTopNews()
{
    const Json answer = co_await CoreApi::System::topNews(fetchTimeoutSeconds);
    co_return topNewsFromAnswer(answer);
}

QList<TopNews> TopNewsService::topNewsFromAnswer(const Json &answer)
{
    try {
        const auto resp = RespData<QList<TopNews>>::fromJson(answer, readList);
        // An envelope that carries no data gives the same empty list as a failure.
        return resp.data.value_or(QList<TopNews>());
    } catch (const std::exception &e) {
        qCDebug(lcTopNews) << "announcements unreadable:" << e.what();
        return {};
    }
}
