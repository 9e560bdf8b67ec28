#pragma once

#include <string_view>

// The media library (libql_media: Qt Multimedia, GStreamer with WebRTC, the QR code libraries),
// which the client does not link: it is opened at the first use of one of its parts, so that
// starting the client loads none of those libraries.
//
// Each subsystem with a media part declares the part's interface in its own folder, with a
// `static constexpr char mediaPartName[]`, and registers its implementation from inside the
// library (MediaPartRegistration.h). The client reaches a part with mediaPart<Part>().
class MediaModule
{
public:
    virtual ~MediaModule() = default;

    // The part registered under name, null when none is.
    virtual void *part(std::string_view name) = 0;

    // The library's module, opened on first use (from any thread). A library that cannot be
    // opened ends the process with the reason: the installation is broken.
    static MediaModule &instance();
    // Whether it has been opened in this process (tests, the start-up's diagnostics).
    static bool isLoaded();
    // The part registered under name; a missing one ends the process with the reason.
    static void *requirePart(std::string_view name);
};

// A subsystem's part of the media library, looked up once.
template<typename Part> Part &mediaPart()
{
    static Part *const part = static_cast<Part *>(MediaModule::requirePart(Part::mediaPartName));
    return *part;
}

// What the library exports: its one module, made on the first call.
extern "C" {
using QuillmereMediaModuleEntry = MediaModule *(*)();
}
inline constexpr char quillmereMediaModuleSymbol[] = "quillmere_media_module";
