// The video messages' part of the media library, over GStreamer.
#include "media/video/VideoMedia.h"

#include "media/video/GstVideoProbe.h"
#include "media/video/GstVideoTranscode.h"
#include "medialib/MediaPartRegistration.h"

namespace {

// Implements each VideoMedia hook by forwarding it unchanged to GstVideoProbe or
// GstVideoTranscode.
class GstVideoMedia final : public VideoMedia
{
public:
    void ensureGstreamer() override { GstVideoProbe::ensureGstreamer(); }
    std::optional<VideoMediaInfo> probeVideo(const QString &path, QString *error) override
    {
        return GstVideoProbe::probe(path, error);
    }
    QString missingVideoElement(const VideoCompressor::Settings &settings) override
    {
        return GstVideoTranscode::missingElement(settings);
    }
    VideoCompressor::Result transcodeVideo(const QString &source, const QString &output,
        const VideoCompressor::Settings &settings, std::atomic<bool> &cancelled,
        std::atomic<double> &progress, const std::function<void(double)> &report) override
    {
        // Blocks the calling thread until the compression ends; VideoCompressor calls it from its
        // worker thread.
        return GstVideoTranscode::transcode(source, output, settings, cancelled, progress, report);
    }
};

// A namespace-scope object, so it is built during this file's static initialization and pairs
// VideoMedia with GstVideoMedia through MediaPartRegistration.
const MediaPartRegistration<VideoMedia, GstVideoMedia> videoMediaPart;

} // namespace
