/*
 * VideoProbe's calls are handed to the registered VideoMedia part. probeAsync() runs the blocking
 * probe on a QtConcurrent pool thread and packs the info and its error text into one value so both
 * come back through a single future. The error is copied to the caller's pointer only after the
 * await resumes.
 */
#include "media/video/VideoMediaInfo.h"

#include "media/video/VideoMedia.h"
#include "medialib/MediaModule.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace VideoProbe {

void ensureGstreamer()
{
    mediaPart<VideoMedia>().ensureGstreamer();
}

std::optional<VideoMediaInfo> probe(const QString &path, QString *error)
{
    return mediaPart<VideoMedia>().probeVideo(path, error);
}

namespace {

struct ProbeOutcome
{
    std::optional<VideoMediaInfo> info;
    QString error;
};

// Returns both results together; probe() writes its error straight into the outcome.
template<typename Outcome> Outcome probeOutcome(QString path)
{
    Outcome o;
    o.info = probe(path, &o.error);
    return o;
}

} // namespace

QCoro::Task<std::optional<VideoMediaInfo>> probeAsync(QString path, QString *error)
{
    using Outcome = ProbeOutcome;
    // Started outside the co_await expression: GCC 12 mishandles a lambda temporary there.
    QFuture<Outcome> future = QtConcurrent::run(&probeOutcome<Outcome>, path);
    const Outcome outcome = co_await future;
    // The caller's pointer is written on the resumed side, never from the pool thread.
    if (error)
        *error = outcome.error;
    co_return outcome.info;
}

} // namespace VideoProbe
