#pragma once

#include "common/Json.h"
#include "common/RecordError.h"

#include <QString>
#include <QStringList>

#include <optional>

// Field readers shared by the records. Every reader takes the containing object
// and the key; an absent key and a null value both give the default. A value of
// the wrong JSON type throws RecordError naming the key.
//
// Reading rules:
// - text: must be a JSON string.
// - text form: a string as it is; an integer as its decimal text; a floating-point
//   number as its shortest round-trip JSON text ("1.5", "3.0", "1e+20"); a boolean
//   as "true"/"false"; an object or array as its compact JSON text. Never fails.
// - integer: must be a JSON integer (1.0 and 1e3 are floating-point and fail).
// - number: any JSON number, as a double.
namespace JsonRead {

// Throws RecordError unless v is a JSON object.
void requireObject(const Json &v, const char *what);

// The member under key, or nullptr when it is absent or null.
const Json *find(const Json &obj, const char *key);

QString text(const Json &obj, const char *key, const QString &def = {});
std::optional<QString> optText(const Json &obj, const char *key);
QString textForm(const Json &obj, const char *key, const QString &def = {});
std::optional<QString> optTextForm(const Json &obj, const char *key);
qint64 integer(const Json &obj, const char *key, qint64 def = 0);
std::optional<qint64> optInteger(const Json &obj, const char *key);
// An integer that must also fit in an int.
int int32(const Json &obj, const char *key, int def = 0);
bool boolean(const Json &obj, const char *key, bool def = false);
double number(const Json &obj, const char *key, double def = 0.0);
// A JSON object member, or nullptr when absent or null; throws when it is another type.
const Json *object(const Json &obj, const char *key);
// A JSON array member, or nullptr when absent or null; throws when it is another type.
const Json *array(const Json &obj, const char *key);
// A list of texts: absent or null is empty; every element must be a string.
QStringList textList(const Json &obj, const char *key);

// Value conversions used by the readers above.
QString textOf(const Json &v, const char *key);
QString textFormOf(const Json &v);
qint64 integerOf(const Json &v, const char *key);

// Checks a key a record accepts but does not keep: absent, null, or passing the test.
template<typename Pred> void check(const Json &obj, const char *key, Pred ok, const char *kind)
{
    if (const Json *v = find(obj, key); v && !ok(*v))
        throw RecordError(std::string("\"") + key + "\" is not " + kind);
}

// Parses JSON text without throwing; nullopt on any syntax error or invalid UTF-8.
std::optional<Json> parse(const QString &text);
std::optional<Json> parse(const std::string &utf8);

} // namespace JsonRead

