#pragma once

#include <cstdint>
#include <string>

// Small files whose headers say what a real file of the kind would: the picture's size, the
// format's signature. Pixel data is filler: only the headers are read.
namespace imagebytes {

inline std::string be16(std::uint32_t v)
{
    return {char((v >> 8) & 0xff), char(v & 0xff)};
}
inline std::string be32(std::uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xffff);
}
inline std::string le16(std::uint32_t v)
{
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}
inline std::string le24(std::uint32_t v)
{
    return le16(v & 0xffff) + std::string(1, char((v >> 16) & 0xff));
}
inline std::string le32(std::uint32_t v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

inline std::string png(std::uint32_t width, std::uint32_t height)
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height)
        + std::string("\x08\x02\x00\x00\x00", 5) + be32(0x12345678) + be32(0) + "IEND"
        + be32(0xae426082);
}

// APP0, a quantisation table, then the frame header (SOF0 or another marker), then EOI.
inline std::string jpeg(std::uint32_t width, std::uint32_t height, unsigned char sof = 0xc0)
{
    std::string out("\xff\xd8", 2);
    out += std::string("\xff\xe0", 2) + be16(16) + std::string("JFIF\0\x01\x01\x00", 8) + be16(1)
        + be16(1) + std::string("\0\0", 2);
    out += std::string("\xff\xdb", 2) + be16(67) + std::string(65, '\x01');
    out += std::string("\xff", 1) + char(sof) + be16(17) + char(8) + be16(height) + be16(width)
        + char(3) + std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
    out += std::string("\xff\xda", 2) + be16(12) + std::string(10, '\0') + "scan";
    return out + std::string("\xff\xd9", 2);
}

inline std::string gif(std::uint32_t width, std::uint32_t height)
{
    return "GIF89a" + le16(width) + le16(height) + std::string("\x00\x00\x00", 3) + ";";
}

inline std::string riff(const std::string &chunk, const std::string &data)
{
    const std::string body = "WEBP" + chunk + le32(std::uint32_t(data.size())) + data;
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

inline std::string webpLossy(std::uint32_t width, std::uint32_t height)
{
    return riff("VP8 ",
        std::string("\x50\x01\x00\x9d\x01\x2a", 6) + le16(width) + le16(height)
            + std::string(8, '\0'));
}

inline std::string webpLossless(std::uint32_t width, std::uint32_t height)
{
    return riff("VP8L", std::string(1, '\x2f') + le32((width - 1) | ((height - 1) << 14)) + "px");
}

inline std::string webpExtended(std::uint32_t width, std::uint32_t height)
{
    return riff("VP8X", std::string(4, '\0') + le24(width - 1) + le24(height - 1));
}

// A BMP with a 40-byte header; a negative height stores rows top to bottom.
inline std::string bmp(std::int32_t width, std::int32_t height)
{
    return "BM" + le32(70) + le32(0) + le32(54) + le32(40) + le32(std::uint32_t(width))
        + le32(std::uint32_t(height)) + le16(1) + le16(24) + std::string(24, '\0')
        + std::string(16, '\x7f');
}

} // namespace imagebytes
