#pragma once

#include "common/Json.h"
#include "common/RecordError.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtCore/qfloat16.h> // complete before QCOMPARE weighs its overloads against Json

Q_DECLARE_METATYPE(std::string)

namespace nlohmann {
// Failure messages of QCOMPARE on Json values (found by argument-dependent lookup).
inline char *toString(const ordered_json &j)
{
    return qstrdup(j.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
}
} // namespace nlohmann

// Parses a JSON literal of a test.
inline Json J(const char *text)
{
    return Json::parse(text);
}

// The keys of an object, in order.
inline QStringList keysOf(const Json &obj)
{
    QStringList keys;
    for (const auto &[k, v] : obj.items()) {
        Q_UNUSED(v);
        keys << QString::fromStdString(k);
    }
    return keys;
}

// Runs a reader and tells whether it threw RecordError.
template<typename F> bool rejects(F &&read)
{
    try {
        read();
        return false;
    } catch (const RecordError &) {
        return true;
    }
}
