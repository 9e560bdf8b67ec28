#pragma once

#include <QMetaType>

#include <nlohmann/json.hpp>

// One JSON value type for the whole client: keeps key order and tells 1 from 1.0.
using Json = nlohmann::ordered_json;

// Its members are compiled once, in Json.cpp.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

Q_DECLARE_METATYPE(Json)
