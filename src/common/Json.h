#pragma once

#include <QMetaType>

#include <nlohmann/json.hpp>

// One JSON value type for the whole client: keeps key order and tells 1 from 1.0.
using Json = nlohmann::ordered_json;

// Its members are compiled once, in Json.cpp.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

// The meta type, registered once in Json.cpp. Q_DECLARE_METATYPE's inline form would make
// every file that includes this header instantiate the type's name and its comparison,
// stream and debug operators (about 1.5 s of compile time a file).
QT_BEGIN_NAMESPACE
template <>
struct QMetaTypeId<Json>
{
    enum { Defined = 1 };
    static int qt_metatype_id();
};
QT_END_NAMESPACE
