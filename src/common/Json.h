#pragma once

#include <QMetaType>

#include <nlohmann/json.hpp>

// One JSON value type for the whole client: keeps key order and tells 1 from 1.0.
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)
