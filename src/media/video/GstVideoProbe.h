#pragma once

#include "media/video/VideoMediaInfo.h"

// VideoProbe's GStreamer side (the discoverer), in the media library.
namespace GstVideoProbe {

void ensureGstreamer();
std::optional<VideoMediaInfo> probe(const QString &path, QString *error = nullptr);

} // namespace GstVideoProbe
