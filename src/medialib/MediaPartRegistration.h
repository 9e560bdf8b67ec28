#pragma once

#include <string_view>

// Inside the media library only: the table of the parts its subsystems register at load.
void registerMediaPart(std::string_view name, void *part);

// Registers one implementation of a part when the library is loaded:
//   const MediaPartRegistration<CallsMedia, WebRtcCallsMedia> callsMediaPart;
template<typename Part, typename Impl> struct MediaPartRegistration
{
    MediaPartRegistration()
    {
        static Impl impl;
        registerMediaPart(Part::mediaPartName, static_cast<Part *>(&impl));
    }
};
