#pragma once

#include "media/video/VideoCompressor.h"
#include "media/video/VideoMediaInfo.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The video messages' part of the media library (see VideoProbe and VideoCompressor).
class VideoMedia
{
public:
    static constexpr char mediaPartName[] = "video";

    virtual ~VideoMedia() = default;
    virtual void ensureGstreamer() = 0;
    virtual std::optional<VideoMediaInfo> probeVideo(const QString &path, QString *error) = 0;
    virtual QString missingVideoElement(const VideoCompressor::Settings &settings) = 0;
    // Runs one compression on the calling thread (a worker's).
    virtual VideoCompressor::Result transcodeVideo(const QString &source, const QString &output,
        const VideoCompressor::Settings &settings, std::atomic<bool> &cancelled,
        std::atomic<double> &progress, const std::function<void(double)> &report) = 0;
};
