#pragma once

#include "common/Json.h"

#include <QString>

#include <string>

// Checks that let a list model keep the record it holds when the core sends
// the same entry again, so that an unchanged row costs no new texts. Each
// answers false whenever it cannot be sure; the caller then reads the entry
// in full.
namespace RecordReuse {

// Whether QString::fromUtf8(u) gives s, without converting.
bool sameText(const QString &s, const std::string &u);
// Whether a text member (absent or null read as an empty text) reads as held.
bool sameMember(const Json *v, const QString &held);

} // namespace RecordReuse
