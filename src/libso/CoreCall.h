#pragma once

#include "common/Json.h"
#include "libso/CoreText.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"

#include "quillmere_methods.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The core's methods as the method table names them: CoreMethod::Groups::membersPaged.
namespace CoreMethod = quillmere::methods;

// The one way the typed calls (CoreApi::<family>) reach the core: the method's name and entry
// point come from its row of the method table, and the parameters of an object form are written
// through keys that the compiler checks against the row's fields.
namespace CoreCall {

using quillmere::MethodSpec;

// The table's name of the type a parameter value is written as.
template<typename T> consteval const char *fieldType()
{
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>)
        return "bool";
    else if constexpr (std::is_integral_v<V>)
        return "int";
    else if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, std::string>
        || std::is_same_v<V, const char *>)
        return "text";
    else if constexpr (std::is_same_v<V, QStringList> || std::is_same_v<V, std::vector<std::string>>)
        return "texts";
    else if constexpr (std::is_same_v<V, Json>)
        return "json";
    else
        static_assert(sizeof(V) == 0, "no table type for this parameter value");
}

// A key of method's parameters with a value of type T. Made only at compile time: a key that the
// method's row does not list, or lists with another type, does not compile.
template<const MethodSpec &method, typename T> struct Key
{
    const char *name;
    consteval Key(const char *key) : name(key)
    {
        if (!quillmere::methodtable::hasField(method, key, fieldType<T>()))
            throw "the method table lists no such parameter of this type for this method";
    }
};

inline Json valueOf(const QString &v)
{
    return v.toStdString();
}
inline Json valueOf(const QStringList &v)
{
    Json list = Json::array();
    for (const QString &s : v)
        list.push_back(s.toStdString());
    return list;
}
template<typename T> Json valueOf(const T &v)
{
    return Json(v);
}

// The parameters object of one call of method.
template<const MethodSpec &method> class Params
{
public:
    static_assert(method.params[0] != '\0' && method.params[0] != '=',
        "the method's parameters are not a JSON object");

    template<typename T> Params &set(Key<method, std::type_identity_t<T>> key, const T &value)
    {
        _json[key.name] = valueOf(value);
        return *this;
    }
    // Written only when there is a value.
    template<typename T>
    Params &set(Key<method, std::type_identity_t<T>> key, const std::optional<T> &value)
    {
        if (value)
            _json[key.name] = valueOf(*value);
        return *this;
    }

    const Json &json() const { return _json; }

private:
    Json _json = Json::object();
};

// The method a parameter struct is written for: its member method, or a specialisation for a
// record that cannot name it.
template<typename P> inline constexpr const MethodSpec &methodOf = P::method;

// The forms of a method's parameters (quillmere_methods.inc).
template<const MethodSpec &method> constexpr bool takesNothing = method.params[0] == '\0';
template<const MethodSpec &method>
constexpr bool takesText = std::string_view(method.params) == "=text";
template<const MethodSpec &method>
constexpr bool takesArray = std::string_view(method.params) == "=array";

template<const MethodSpec &method> Json sync(const CoreText &params)
{
    static_assert(method.allows(quillmere::Sync), "the method table has no sync call of it");
    return handler().callFunc(method.name, params);
}

template<const MethodSpec &method, typename T>
RespData<T> syncResp(const CoreText &params, const std::function<T(const Json &)> &converter)
{
    return RespData<T>::fromJson(sync<method>(params), converter);
}

template<const MethodSpec &method> void noResp(const CoreText &params)
{
    static_assert(method.allows(quillmere::NoResp), "the method table has no fire-and-forget call of it");
    handler().callFuncNoResp(method.name, params);
}

template<const MethodSpec &method>
QCoro::Task<Json> async(const CoreText &params, std::optional<int> timeoutSeconds = {})
{
    static_assert(method.allows(quillmere::Async), "the method table has no async call of it");
    return HandlerAsync::callAsync(method.name, params, timeoutSeconds);
}

template<const MethodSpec &method, typename T>
QCoro::Task<RespData<T>> asyncResp(const CoreText &params, std::function<T(const Json &)> converter,
    std::optional<int> timeoutSeconds = {})
{
    static_assert(method.allows(quillmere::Async), "the method table has no async call of it");
    return HandlerAsync::callAsyncResp<T>(method.name, params, std::move(converter), timeoutSeconds);
}

template<const MethodSpec &method>
QCoro::Task<Json> bytes(const CoreText &params, QByteArrayView data)
{
    static_assert(method.allows(quillmere::Bytes), "the method table has no bytes call of it");
    return HandlerAsync::callComplexAsync(method.name, params, data);
}

} // namespace CoreCall
