/*
 * Implements the field readers: each looks its key up with find, which folds absence and null
 * together, then converts the value with textOf, textFormOf or integerOf, or a type check of its
 * own, throwing RecordError with the key's name on a mismatch. The parse functions return nullopt
 * instead of throwing.
 */
#include "models/JsonRead.h"

#include <limits>

namespace JsonRead {

namespace {

[[noreturn]] void wrongType(const char *key, const char *kind)
{
    // For key "name" and kind "a text" the message reads "name" is not a text, quotes included.
    throw RecordError(std::string("\"") + key + "\" is not " + kind);
}

} // namespace

void requireObject(const Json &v, const char *what)
{
    if (!v.is_object())
        throw RecordError(std::string(what) + " is not a JSON object");
}

const Json *find(const Json &obj, const char *key)
{
    // A value that is not an object counts as having no members, so readers over it give their
    // defaults instead of throwing.
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString textOf(const Json &v, const char *key)
{
    if (!v.is_string())
        wrongType(key, "a text");
    return QString::fromStdString(v.get_ref<const std::string &>());
}

QString textFormOf(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string &>());
    case Json::value_t::null:
        return QString();
    default:
        // Numbers, booleans, objects and arrays: their JSON text. Strings inside
        // are made valid UTF-8 rather than failing.
        return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

qint64 integerOf(const Json &v, const char *key)
{
    // Non-negative integers may be held unsigned, so they are tested first: 9223372036854775808 is
    // above the qint64 maximum and throws, while 5 passes.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw RecordError(std::string("\"") + key + "\" is out of range");
        return static_cast<qint64>(u);
    }
    // Floats, such as 1.0, fail here.
    if (!v.is_number_integer())
        wrongType(key, "an integer");
    return v.get<qint64>();
}

QString text(const Json &obj, const char *key, const QString &def)
{
    const Json *v = find(obj, key);
    return v ? textOf(*v, key) : def;
}

std::optional<QString> optText(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    return textOf(*v, key);
}

QString textForm(const Json &obj, const char *key, const QString &def)
{
    const Json *v = find(obj, key);
    return v ? textFormOf(*v) : def;
}

std::optional<QString> optTextForm(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    return textFormOf(*v);
}

qint64 integer(const Json &obj, const char *key, qint64 def)
{
    const Json *v = find(obj, key);
    return v ? integerOf(*v, key) : def;
}

std::optional<qint64> optInteger(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    return integerOf(*v, key);
}

int int32(const Json &obj, const char *key, int def)
{
    const Json *v = find(obj, key);
    if (!v)
        return def;
    const qint64 n = integerOf(*v, key);
    // For example 3000000000 fits in qint64 but not in an int, and throws.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw RecordError(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(n);
}

bool boolean(const Json &obj, const char *key, bool def)
{
    const Json *v = find(obj, key);
    if (!v)
        return def;
    if (!v->is_boolean())
        wrongType(key, "a boolean");
    return v->get<bool>();
}

double number(const Json &obj, const char *key, double def)
{
    const Json *v = find(obj, key);
    if (!v)
        return def;
    if (!v->is_number())
        wrongType(key, "a number");
    // Integers convert to double too, losing precision beyond 2^53.
    return v->get<double>();
}

const Json *object(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (v && !v->is_object())
        wrongType(key, "a JSON object");
    return v;
}

const Json *array(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (v && !v->is_array())
        wrongType(key, "a JSON array");
    return v;
}

QStringList textList(const Json &obj, const char *key)
{
    QStringList out;
    if (const Json *a = array(obj, key)) {
        out.reserve(static_cast<qsizetype>(a->size()));
        for (const Json &e : *a)
            out.append(textOf(e, key));
    }
    return out;
}

std::optional<Json> parse(const std::string &utf8)
{
    // With exceptions off, a failed parse yields a discarded value instead of throwing.
    Json j = Json::parse(utf8, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::optional<Json> parse(const QString &text)
{
    // Converted to UTF-8 before parsing.
    return parse(text.toStdString());
}

} // namespace JsonRead
