/*
 * Queues video compressions and runs them one at a time, each on a detached thread of its own,
 * handing progress and results back to the compressor's thread. compress() wraps the request in a
 * shared Job with a copy of the current settings and a started promise, appends it and awaits the
 * promise's future. startNext() takes the head of the queue only when nothing runs, and the worker
 * calls the media part's transcode. Reports and the final result come back through queued
 * invokeMethod calls; finishJob() completes the promise, clears _running and starts the next job.
 * cancelled and progress are atomics because the UI thread and the worker both touch them.
 */
#include "media/video/VideoCompressor.h"

#include "libso/NativeHandler.h"
#include "media/video/VideoMedia.h"
#include "medialib/MediaModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QSize>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

Q_LOGGING_CATEGORY(lcVideoCompress, "quillmere.media.video.compress", QtWarningMsg)

struct VideoCompressor::Job
{
    QString key;
    QString source;
    Settings settings;
    // Fulfilled exactly once, in finishJob(), which resumes the coroutine awaiting it in
    // compress().
    QPromise<Result> promise;
    // Set by cancel() on the compressor's thread and read by the transcoder on the worker thread.
    std::atomic<bool> cancelled {false};
    std::atomic<double> progress {0};
};

namespace {

using Outcome = VideoCompressor::Outcome;
using Result = VideoCompressor::Result;

} // namespace

VideoCompressor::VideoCompressor(QObject *parent) : QObject(parent) { }

VideoCompressor &VideoCompressor::instance()
{
    // Lives as long as the process: workers hand their results to it.
    static auto *compressor = new VideoCompressor;
    return *compressor;
}

// Returns an empty QSize for a non-positive side. Example: 1920 × 1080 with maxSide 1280 scales by
// 0.667 to 1280 × 720; 1000 × 563 is under the limit and becomes 1000 × 562.
QSize VideoCompressor::outputSize(int width, int height, int maxSide)
{
    if (width < 1 || height < 1)
        return {};
    const int longer = std::max(width, height);
    double w = width, h = height;
    if (longer > maxSide) {
        const double scale = double(maxSide) / double(longer);
        w = width * scale;
        h = height * scale;
    }
    // Rounds to the nearest integer, clears the low bit so the result is even, and never goes
    // below 2 (a 1-pixel side gives 2).
    const auto even = [](double v) { return std::max(2, int(std::lround(v)) & ~1); };
    return {even(w), even(h)};
}

QString VideoCompressor::missingElement(const Settings &settings)
{
    return mediaPart<VideoMedia>().missingVideoElement(settings);
}

QCoro::Task<VideoCompressor::Result> VideoCompressor::compress(QString sourcePath, QString key)
{
    auto job = std::make_shared<Job>();
    job->key = key;
    job->source = sourcePath;
    // The settings are copied now, so a later setSettings() leaves jobs already queued unchanged.
    job->settings = _settings;
    // The promise must be started before it is finished, or the future would not report a result.
    job->promise.start();
    QFuture<Result> future = job->promise.future();
    _queue.append(job);
    if (!key.isEmpty())
        emit progressChanged(key, 0);
    startNext();
    co_return co_await future;
}

void VideoCompressor::startNext()
{
    // The single _running slot is what keeps it to one compression at a time.
    if (_running || _queue.isEmpty())
        return;
    _running = _queue.takeFirst();
    const std::shared_ptr<Job> job = _running;
    QString dir = job->settings.outputDir;
    if (dir.isEmpty())
        dir = QDir(PlatformPaths::appCacheDir()).filePath(QStringLiteral("video_out"));
    // A folder that cannot be made fails only this job; finishJob() calls startNext() again, so
    // the rest of the queue still runs.
    if (!QDir().mkpath(dir)) {
        finishJob(job, Result::failure(Outcome::diskFull, QStringLiteral("the output folder cannot be made")));
        return;
    }
    // A fresh UUID name per job keeps outputs in a shared folder from overwriting each other.
    const QString output = QDir(dir).filePath(
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    if (!job->key.isEmpty())
        emit jobStarted(job->key);
    // Copied so the worker does not read the member while the UI thread may change it.
    const int level = _logLevel;
    std::thread([this, job, output, level] {
        QElapsedTimer timer;
        timer.start();
        const Result result = mediaPart<VideoMedia>().transcodeVideo(job->source, output,
            job->settings, job->cancelled,
            job->progress, [this, job](double p) {
                // Each report is queued onto the compressor's thread, so the signal is never
                // emitted from the worker.
                QMetaObject::invokeMethod(
                    this, [this, job, p] { emit progressChanged(job->key, p); },
                    Qt::QueuedConnection);
            });
        if (level >= 4)
            qCInfo(lcVideoCompress) << "compression ended:" << int(result.outcome) << "in"
                                    << timer.elapsed() << "ms";
        // The result is handed back queued, so finishJob() and the queue always change on the
        // compressor's thread.
        QMetaObject::invokeMethod(
            this, [this, job, result] { finishJob(job, result); }, Qt::QueuedConnection);
    }).detach();
}

void VideoCompressor::finishJob(const std::shared_ptr<Job> &job, const Result &result)
{
    // A queued job cancelled by cancel() is not _running, and finishing it must not clear the
    // running one.
    if (_running == job)
        _running.reset();
    job->promise.addResult(result);
    job->promise.finish();
    if (!job->key.isEmpty())
        emit jobFinished(job->key);
    startNext();
}

bool VideoCompressor::cancel(const QString &key)
{
    if (key.isEmpty())
        return false;
    // The running job is only flagged; its result arrives later from the worker, with whatever
    // outcome the transcoder returns.
    if (_running && _running->key == key) {
        _running->cancelled = true;
        return true;
    }
    // A queued job never started, so it is taken out and finished at once as cancelled.
    for (qsizetype i = 0; i < _queue.size(); ++i) {
        if (_queue[i]->key == key) {
            const std::shared_ptr<Job> job = _queue.takeAt(i);
            job->cancelled = true;
            finishJob(job, Result::failure(Outcome::cancelled, {}));
            return true;
        }
    }
    return false;
}

// Reads the running job's atomic progress, 0 for a queued job and -1 for an unknown key.
double VideoCompressor::progress(const QString &key) const
{
    if (_running && _running->key == key)
        return _running->progress;
    for (const auto &job : _queue)
        if (job->key == key)
            return 0;
    return -1;
}

bool VideoCompressor::hasJob(const QString &key) const
{
    return progress(key) >= 0;
}
