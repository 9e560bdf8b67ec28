#pragma once

#include "media/video/VideoMediaInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

// Compresses videos for sending with GStreamer: H.264 (x264, medium preset) and AAC in MP4, at
// most 1280 pixels on the longer side, 30 frames per second, the whole length with its sound.
// The source is only read; the result is written under a temporary name and renamed when it is
// complete, and removed on any failure or cancel.
//
// One compression runs at a time; further ones wait in order. Each runs on a thread of its
// own, which also reads GStreamer's bus; its progress and result come back to the UI thread
// through queued calls. Jobs are known by a key (the message's client id) for the bubble's
// progress and cancel.
class VideoCompressor : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        int maxSide = 1280;
        int videoKbps = 1500;
        int audioBitsPerSecond = 128000;
        int frameRate = 30;
        QString videoEncoder = QStringLiteral("x264enc");
        // Where results go; "" means <cache>/video_out.
        QString outputDir;
        // A compression that makes no progress for this long fails.
        int stallMs = 30000;
    };

    enum class Outcome { done, cancelled, unreadable, noVideoStream, encoderMissing, diskFull, failed };
    struct Result
    {
        Outcome outcome = Outcome::failed;
        QString path; // the compressed file when done
        QString detail; // GStreamer's words, for the log and the failure text

        static Result failure(Outcome outcome, QString detail)
        {
            Result r;
            r.outcome = outcome;
            r.detail = std::move(detail);
            return r;
        }
    };

    static VideoCompressor &instance();

    Settings settings() const { return _settings; }
    void setSettings(const Settings &settings) { _settings = settings; }
    // The start-up sequence's diagnostic level (4: each step and its timing is logged).
    void setLogLevel(int level) { _logLevel = level; }
    int logLevel() const { return _logLevel; }

    // Compresses sourcePath (queued behind running jobs). key names the job for progress and
    // cancel; it may be empty.
    QCoro::Task<Result> compress(QString sourcePath, QString key);
    // Stops the job with that key, running or queued; false when there is none.
    Q_INVOKABLE bool cancel(const QString &key);
    // 0 to 1 while running, 0 while queued; -1 when no job has that key.
    double progress(const QString &key) const;
    bool hasJob(const QString &key) const;
    int runningCount() const { return _running ? 1 : 0; }

    // The output picture size for a source of that size (even numbers, aspect kept).
    static QSize outputSize(int width, int height, int maxSide);
    // The first element this machine lacks for a compression with these settings; "" when none.
    static QString missingElement(const Settings &settings);

signals:
    void progressChanged(const QString &key, double progress);
    void jobStarted(const QString &key);
    void jobFinished(const QString &key);

private:
    struct Job;
    explicit VideoCompressor(QObject *parent = nullptr);
    void startNext();
    void finishJob(const std::shared_ptr<Job> &job, const Result &result);

    Settings _settings;
    int _logLevel = 0;
    QList<std::shared_ptr<Job>> _queue;
    std::shared_ptr<Job> _running;
};
