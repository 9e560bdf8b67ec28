#pragma once

#include "common/Json.h"

#include <QList>
#include <QString>

// Reads of the core's answers shared by the group list screens.
namespace GroupScreenReads {

// A field as text ("" when missing or null; a number or object as its JSON).
QString textOf(const Json &object, const char *key);
// An integer field, 0 when missing or not an integer.
qint64 integerOf(const Json &object, const char *key);
// The objects of a list answer (anything else is skipped).
QList<Json> objectsOf(const Json &data);
// An answer's list; anything else is an unreadable answer (RecordError).
QList<Json> listOrThrow(const Json &data);

} // namespace GroupScreenReads

// "M/d HH:mm" in local time; empty below 1 ms.
QString shortRequestTime(qint64 ms);
// An identifier over 16 characters as its first 8, "..." and its last 6.
QString shortRequesterId(const QString &id);
