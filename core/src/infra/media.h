#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/files.h"

// What the core learns about a file it sends: the size of a picture from its header, and a MIME
// type from the first bytes or the name. Every read is bounded; nothing decodes pixels.
namespace qmcore::media {

// Random access to the bytes of a file or a buffer.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies up to out.size() bytes from offset; answers how many were copied (fewer at the end).
    virtual std::size_t read(std::uint64_t offset, std::span<unsigned char> out) const = 0;
};

class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::span<const unsigned char> bytes) : _bytes(bytes) { }
    std::uint64_t size() const override { return _bytes.size(); }
    std::size_t read(std::uint64_t offset, std::span<unsigned char> out) const override;

private:
    std::span<const unsigned char> _bytes;
};

// An open file descriptor (not owned), read with pread.
class FileSource final : public ByteSource
{
public:
    FileSource(int fd, std::uint64_t size) : _fd(fd), _size(size) { }
    std::uint64_t size() const override { return _size; }
    std::size_t read(std::uint64_t offset, std::span<unsigned char> out) const override;

private:
    int _fd;
    std::uint64_t _size;
};

struct ImageInfo
{
    std::string format; // "png", "jpeg", "gif", "webp", "bmp"
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string ext; // with its dot: ".png", ".jpg", ...
    std::string mime; // "image/png", ...
};

// The format and pixel size of a PNG, JPEG, GIF, WebP or BMP picture; nothing, with the reason
// in error, for anything else or a header that does not hold together.
std::optional<ImageInfo> probeImage(const ByteSource &source, std::string &error);

// The MIME type of a file from its first bytes, else from its name's extension, else
// "text/plain" for UTF-8 text, else "application/octet-stream".
std::string sniffMime(std::span<const unsigned char> head, std::string_view fileName);

// The MIME type that the first bytes alone show (the name only refines a container); empty when
// they show none.
std::string mimeFromBytes(std::span<const unsigned char> head, std::string_view fileName);

// The extension of a file name, lower-cased, with its dot (".pdf"); empty when the name has none
// or it is not 1 to 16 ASCII letters and digits.
std::string extensionOf(std::string_view fileName);

// Whether the text can follow an asset's file name (files.h).
using qmcore::isSafeExtension;

} // namespace qmcore::media
