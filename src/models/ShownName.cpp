/*
 * Removes bidirectional control characters from names and isolates names holding right-to-left
 * text, after one scan by code point decides which steps are needed.
 */
#include "models/ShownName.h"

#include <QList>
#include <QStringView>

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isDirectionControl(char16_t c)
{
    // All these controls are single UTF-16 units, so the unit-by-unit filter can drop them.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isRightToLeft(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace

QString withoutDirectionControls(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isDirectionControl(c.unicode()))
            out.append(c);
    }
    return out;
}

QString shownName(const QString &name)
{
    bool controls = false;
    bool rightToLeft = false;
    // toUcs4 joins surrogate pairs, so characters outside the basic plane get their real direction
    // class.
    for (const char32_t c : QStringView(name).toUcs4()) {
        controls |= c <= 0xFFFF && isDirectionControl(char16_t(c));
        rightToLeft |= isRightToLeft(c);
    }
    if (!controls && !rightToLeft)
        return name;
    const QString plain = controls ? withoutDirectionControls(name) : name;
    // A name made only of controls becomes empty and is not wrapped.
    if (plain.isEmpty())
        return plain;
    return QChar(firstStrongIsolate) + plain + QChar(popDirectionalIsolate);
}
