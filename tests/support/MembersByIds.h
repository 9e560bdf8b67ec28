#pragma once

// A scripted core's answer to "storage.getGroupMembersByIds" from a whole member map (user id to
// member record): the entries of the asked ids, and the map's size as the count.

#include "common/Json.h"

#include <QString>

inline Json membersOfIds(const Json &map, const QString &params)
{
    Json members = Json::object();
    const Json asked = Json::parse(params.toStdString(), nullptr, false);
    if (asked.is_object() && asked.contains("user_ids") && asked["user_ids"].is_array() && map.is_object())
        for (const Json &id : asked["user_ids"])
            if (id.is_string() && map.contains(id.get<std::string>()))
                members[id.get<std::string>()] = map[id.get<std::string>()];
    return Json {{"members", std::move(members)},
        {"total", map.is_object() ? map.size() : std::size_t(0)}};
}

// The whole map as the answer, whatever was asked (for cores that answer by method alone).
inline Json membersOfAll(const Json &map)
{
    return Json {{"members", map}, {"total", map.is_object() ? map.size() : std::size_t(0)}};
}
