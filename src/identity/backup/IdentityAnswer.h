#pragma once

#include "common/Json.h"

#include <QString>

namespace backup {

// The identity an answer of the core carries in data.identity_json; empty when there is none.
inline QString identityOf(const Json &answer)
{
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return {};
    const auto it = data->find("identity_json");
    return it != data->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

} // namespace backup
