#pragma once

#include "media/video/VideoCompressor.h"

#include <atomic>
#include <functional>

// VideoCompressor's GStreamer side, in the media library.
namespace GstVideoTranscode {

QString missingElement(const VideoCompressor::Settings &settings);
// Runs one compression to its end on the calling thread (a worker's).
VideoCompressor::Result transcode(const QString &source, const QString &output,
    const VideoCompressor::Settings &s, std::atomic<bool> &cancelled, std::atomic<double> &progress,
    const std::function<void(double)> &report);

} // namespace GstVideoTranscode
