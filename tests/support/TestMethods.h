#pragma once

// The core's methods as the tests name them: M::Kv::set, from the method table. A test never
// spells a method's name (tst_libso checks), so a renamed method fails to build, not to match.

#include "quillmere_methods.h"

#include <string_view>

namespace M = quillmere::methods;

#if __has_include(<QString>)
#include <QString>

// The method's name as the client's calls carry it.
inline QString nameOf(const quillmere::MethodSpec &method)
{
    return QString::fromLatin1(method.name);
}

// The table's row of the method a call names; null for a name the table does not have.
inline const quillmere::MethodSpec *methodNamed(const QString &name)
{
    for (const quillmere::MethodSpec *spec : M::all) {
        if (name == QLatin1String(spec->name))
            return spec;
    }
    return nullptr;
}

// Whether a call names this method.
inline bool isMethod(const QString &name, const quillmere::MethodSpec &method)
{
    return name == QLatin1String(method.name);
}

// Whether a call names a method of that family of the table ("Kv", "PublicKv").
inline bool isInFamily(const QString &name, std::string_view family)
{
    const quillmere::MethodSpec *spec = methodNamed(name);
    return spec && spec->family == family;
}
#endif
