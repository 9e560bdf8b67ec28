#pragma once

#include "common/Json.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

// A text handed to the core: NUL-terminated UTF-8. UTF-8 bytes are lent as they are, a QString
// is converted once and a Json dumped once, straight to UTF-8. Lives for the call it is made for.
class CoreText
{
public:
    CoreText(const char *utf8) : _data(utf8 ? utf8 : "") { }
    CoreText(const std::string &utf8) : _data(utf8.c_str()) { }
    CoreText(const QByteArray &utf8) : _data(utf8.isNull() ? "" : utf8.constData()) { }
    CoreText(const QString &text) : _bytes(text.toUtf8()), _data(_bytes.constData()) { }
    CoreText(const Json &value) : _dumped(value.dump()), _data(_dumped.c_str()) { }
    CoreText(const CoreText &) = delete;
    CoreText &operator=(const CoreText &) = delete;

    const char *data() const { return _data; }
    // The C interface takes char *; the core copies what it needs and never writes to it.
    char *forCall() const { return const_cast<char *>(_data); }
    // For diagnostics and test doubles.
    QString toString() const { return QString::fromUtf8(_data); }

private:
    QByteArray _bytes;
    std::string _dumped;
    const char *_data;
};

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
inline bool isValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}
