/*
 * Reads languages.json, the per-language JSON tables and messages.json into a Catalogue, and
 * reports each problem into Diagnostics. readCatalogue drives the work. It reads the language list
 * and its two code orders, maps table files to codes, and reads en.json, whose keys fix the order
 * and member names of the messages. It then attaches argument lists, checks {n} markers against
 * them, and builds a Table per language with texts aligned to the English order. readObjectFile
 * serves every reader and rejects duplicate top-level keys. An early return leaves the catalogue
 * filled only up to that point, with the reason in diagnostics.errors.
 */
#include "Catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using Json = nlohmann::ordered_json;

namespace {

// A language of languages.json.
struct LocaleInfo
{
    // The table code, such as "zh_TW".
    std::string locale;
    // Derived from the code by classNameOf.
    std::string className;
    // The code of an earlier listed language, or empty.
    std::string base;
    // The message key that names the language on the language screen.
    std::string label;
};

// Accepts a lowercase language of two or three letters, optionally followed by '_' and two
// uppercase letters. "zh_TW" passes, while "zh_tw", "zh-TW" and "" fail.
bool isLocaleCode(const std::string &code)
{
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The language part runs up to the first '_', else to the end.
    const std::size_t language = code.find('_') == std::string::npos ? code.size() : code.find('_');
    if (language < 2 || language > 3 || !std::all_of(code.begin(), code.begin() + language, lower))
        return false;
    return language == code.size()
        || (code.size() == language + 3 && upper(code[language + 1]) && upper(code[language + 2]));
}

// Names that cannot be generated as members. A key in this set gets a trailing '_', while an
// argument with such a name is rejected. The set is built once.
const std::set<std::string> &reservedNames()
{
    static const std::set<std::string> names = {
        // C++ keywords and alternative tokens
        "alignas",
        "alignof",
        "and",
        "and_eq",
        "asm",
        "auto",
        "bitand",
        "bitor",
        "bool",
        "break",
        "case",
        "catch",
        "char",
        "char8_t",
        "char16_t",
        "char32_t",
        "class",
        "compl",
        "concept",
        "const",
        "consteval",
        "constexpr",
        "constinit",
        "const_cast",
        "continue",
        "co_await",
        "co_return",
        "co_yield",
        "decltype",
        "default",
        "delete",
        "do",
        "double",
        "dynamic_cast",
        "else",
        "enum",
        "explicit",
        "export",
        "extern",
        "false",
        "final",
        "float",
        "for",
        "friend",
        "goto",
        "if",
        "import",
        "inline",
        "int",
        "long",
        "module",
        "mutable",
        "namespace",
        "new",
        "noexcept",
        "not",
        "not_eq",
        "nullptr",
        "operator",
        "or",
        "or_eq",
        "override",
        "private",
        "protected",
        "public",
        "register",
        "reinterpret_cast",
        "requires",
        "return",
        "short",
        "signed",
        "sizeof",
        "static",
        "static_assert",
        "static_cast",
        "struct",
        "switch",
        "template",
        "this",
        "thread_local",
        "throw",
        "true",
        "try",
        "typedef",
        "typeid",
        "typename",
        "union",
        "unsigned",
        "using",
        "virtual",
        "void",
        "volatile",
        "wchar_t",
        "while",
        "xor",
        "xor_eq",
        // Qt keyword macros
        "emit",
        "foreach",
        "forever",
        "signals",
        "slots",
        // members of QObject (the QML view of a table is one)
        "blockSignals",
        "childEvent",
        "children",
        "connect",
        "connectNotify",
        "customEvent",
        "deleteLater",
        "destroyed",
        "disconnect",
        "disconnectNotify",
        "dumpObjectInfo",
        "dumpObjectTree",
        "dynamicPropertyNames",
        "event",
        "eventFilter",
        "findChild",
        "findChildren",
        "inherits",
        "installEventFilter",
        "isQuickItemType",
        "isSignalConnected",
        "isWidgetType",
        "isWindowType",
        "killTimer",
        "metaObject",
        "moveToThread",
        "objectName",
        "objectNameChanged",
        "parent",
        "property",
        "receivers",
        "removeEventFilter",
        "sender",
        "senderSignalIndex",
        "setObjectName",
        "setParent",
        "setProperty",
        "signalsBlocked",
        "startTimer",
        "staticMetaObject",
        "thread",
        "timerEvent",
        "tr",
        // members of JavaScript objects, seen by QML
        "constructor",
        "hasOwnProperty",
        "toString",
        "valueOf",
        // members of the generated classes
        "localeCode",
        "messageKeys",
        "of",
        "systemTemplate",
        "table",
    };
    return names;
}

// Must start with a lowercase ASCII letter, followed only by letters and digits. Underscores and
// empty keys fail.
bool isKeyName(const std::string &key)
{
    if (key.empty() || key[0] < 'a' || key[0] > 'z')
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string inQuotes(const std::string &key)
{
    return '"' + key + '"';
}

// Only '/' counts as a separator.
std::string fileName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Repeated markers collapse: "{0} and {0}" gives {0}.
std::set<int> markerSet(const std::string &text)
{
    std::set<int> markers;
    for (const auto &segment : splitMarkers(text)) {
        if (segment.argument >= 0)
            markers.insert(segment.argument);
    }
    return markers;
}

// Formats as "{0}, {2}", or "none" for an empty set.
std::string describe(const std::set<int> &markers)
{
    if (markers.empty())
        return "none";
    std::string out;
    for (int m : markers) {
        if (!out.empty())
            out += ", ";
        out += '{' + std::to_string(m) + '}';
    }
    return out;
}

// A JSON object's members in file order; duplicate keys are errors.
struct ObjectFile
{
    // Stays false on a read, parse or shape failure, and also when duplicate keys were found. In
    // the duplicate case the members are still filled.
    bool ok = false;
    std::vector<std::pair<std::string, Json>> members;
};

ObjectFile readObjectFile(const std::string &path, Diagnostics &diagnostics)
{
    ObjectFile result;
    const std::string name = fileName(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        diagnostics.errors.push_back(path + ": cannot be read");
        return result;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();

    std::set<std::string> seen;
    bool duplicates = false;
    // Sees only depth-1 keys, the object's own members, so nested duplicates are not checked.
    // Returning true keeps every value, so each repeat is reported in a single pass.
    const auto callback = [&](int depth, Json::parse_event_t event, Json &parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            const auto key = parsed.get<std::string>();
            if (!seen.insert(key).second) {
                diagnostics.errors.push_back(name + ": key " + inQuotes(key) + " appears twice");
                duplicates = true;
            }
        }
        return true;
    };
    Json doc;
    try {
        // Invalid JSON throws parse_error, which becomes one error naming the file.
        doc = Json::parse(buffer.str(), callback);
    } catch (const Json::parse_error &e) {
        diagnostics.errors.push_back(name + ": not valid JSON: " + e.what());
        return result;
    }
    if (!doc.is_object()) {
        diagnostics.errors.push_back(name + ": must hold one JSON object");
        return result;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        result.members.emplace_back(it.key(), it.value());
    result.ok = !duplicates;
    return result;
}

// Reads a table: key to non-empty text. Returns the texts in file order.
bool readTexts(const std::string &path, std::vector<std::pair<std::string, std::string>> &texts,
    Diagnostics &diagnostics)
{
    // Appends to texts without clearing it. A bad entry is reported and skipped while the others
    // are still collected, and any bad entry makes the result false.
    const auto file = readObjectFile(path, diagnostics);
    if (!file.ok)
        return false;
    const std::string name = fileName(path);
    bool ok = true;
    for (const auto &[key, value] : file.members) {
        if (!value.is_string()) {
            diagnostics.errors.push_back(
                name + ": key " + inQuotes(key) + ": the text must be a JSON string");
            ok = false;
        } else if (value.get<std::string>().empty()) {
            diagnostics.errors.push_back(name + ": key " + inQuotes(key) + ": the text is empty");
            ok = false;
        } else {
            texts.emplace_back(key, value.get<std::string>());
        }
    }
    return ok;
}

// Reads messages.json: key to its list of arguments.
bool readArguments(const std::string &path,
    std::vector<std::pair<std::string, std::vector<Argument>>> &out, Diagnostics &diagnostics)
{
    const auto file = readObjectFile(path, diagnostics);
    if (!file.ok)
        return false;
    const std::string name = fileName(path);
    // Diagnostics may already hold earlier errors, so success means this call added none.
    const std::size_t errorsBefore = diagnostics.errors.size();
    for (const auto &[key, value] : file.members) {
        const std::string where = name + ": key " + inQuotes(key);
        // A message without arguments is simply not listed, so an empty list is an error.
        if (!value.is_array() || value.empty()) {
            diagnostics.errors.push_back(where + ": must be a non-empty list of arguments");
            continue;
        }
        std::vector<Argument> arguments;
        std::set<std::string> names;
        for (const auto &item : value) {
            // An argument needs exactly the two string members name and type.
            if (!item.is_object() || item.size() != 2 || !item.contains("name")
                || !item.contains("type") || !item["name"].is_string()
                || !item["type"].is_string()) {
                diagnostics.errors.push_back(where
                    + ": an argument must be "
                      "{\"name\": ..., \"type\": \"String\" | \"int\"}");
                continue;
            }
            Argument argument;
            argument.name = item["name"].get<std::string>();
            const auto type = item["type"].get<std::string>();
            // An unknown type is reported, but the argument is kept and treated as a text, since
            // isInt is false.
            if (type != "String" && type != "int") {
                diagnostics.errors.push_back(where + ": argument type " + inQuotes(type)
                    + " is neither \"String\" nor \"int\"");
            }
            argument.isInt = type == "int";
            if (!isKeyName(argument.name) || reservedNames().count(argument.name)) {
                diagnostics.errors.push_back(where + ": argument name " + inQuotes(argument.name)
                    + " is not a usable lowerCamel name");
            } else if (!names.insert(argument.name).second) {
                diagnostics.errors.push_back(
                    where + ": argument name " + inQuotes(argument.name) + " is used twice");
            }
            // Arguments are kept even when reported, so the argument count used in the marker
            // check stays the same.
            arguments.push_back(argument);
        }
        out.emplace_back(key, std::move(arguments));
    }
    return diagnostics.errors.size() == errorsBefore;
}

// Checks that the keys of a table appear in the catalogue's order; reports the first that
// does not.
void checkOrder(const std::string &name, const std::vector<std::string> &keys,
    const std::map<std::string, std::size_t> &position, Diagnostics &diagnostics)
{
    // Keys unknown to en.json are skipped, because they are reported elsewhere. Only the first
    // break is reported: with en order a, b, c, a table listing b then a reports a.
    std::size_t last = 0;
    bool first = true;
    for (const auto &key : keys) {
        const auto it = position.find(key);
        if (it == position.end())
            continue;
        if (!first && it->second < last) {
            diagnostics.errors.push_back(name + ": key " + inQuotes(key)
                + " is out of order (keys follow the order of en.json)");
            return;
        }
        last = it->second;
        first = false;
    }
}

// Reads languages.json: the languages in their order, and the two orders of their codes.
bool readLanguages(const std::string &path, std::vector<LocaleInfo> &languages,
    Catalogue &catalogue, Diagnostics &diagnostics)
{
    const std::string name = fileName(path);
    // Checked separately so that the error carries the full path.
    if (!std::ifstream(path)) {
        diagnostics.errors.push_back(name + ": cannot be read (" + path + ")");
        return false;
    }
    const auto file = readObjectFile(path, diagnostics);
    if (!file.ok)
        return false;
    const std::size_t before = diagnostics.errors.size();
    const auto member = [&](const char *key) -> const Json * {
        for (const auto &[k, value] : file.members)
            if (k == key)
                return &value;
        return nullptr;
    };
    const Json *list = member("languages");
    if (!list || !list->is_array() || list->empty()) {
        diagnostics.errors.push_back(name + ": \"languages\" must be a list of languages");
        return false;
    }
    std::set<std::string> codes;
    for (const auto &entry : *list) {
        // A missing or non-string field, or a non-object entry, gives "". An empty code then fails
        // isLocaleCode, an empty label fails isKeyName, and an empty base means no base.
        const auto text = [&](const char *key) {
            const auto it = entry.is_object() ? entry.find(key) : entry.end();
            return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        LocaleInfo info {text("code"), {}, text("base"), text("label")};
        if (!isLocaleCode(info.locale)) {
            diagnostics.errors.push_back(
                name + ": " + inQuotes(info.locale) + " is no table code (ll or ll_RR)");
            // A bad code is left out of languages entirely.
            continue;
        }
        // A duplicate is reported but still added to languages.
        if (!codes.insert(info.locale).second)
            diagnostics.errors.push_back(name + ": " + inQuotes(info.locale) + " is listed twice");
        if (!isKeyName(info.label))
            diagnostics.errors.push_back(
                name + ": " + inQuotes(info.locale) + " has no \"label\" message key");
        // At this point codes already holds the current code, hence the explicit check that the
        // base is not the language itself.
        if (!info.base.empty() && (info.base == info.locale || !codes.count(info.base)))
            diagnostics.errors.push_back(name + ": the base " + inQuotes(info.base) + " of "
                + inQuotes(info.locale) + " must be listed before it");
        info.className = classNameOf(info.locale);
        languages.push_back(std::move(info));
    }
    if (!languages.empty() && languages.front().locale != "en")
        diagnostics.errors.push_back(
            name + ": the first language must be \"en\": the English table defines the keys");
    // Both orders follow the same rules: each name must be a listed code and appear once, and
    // every listed code must appear. A missing or non-array member reports every code as lacking.
    for (const auto &[key, order] : {std::pair {"resolution", &catalogue.resolution},
             std::pair {"screen", &catalogue.screen}}) {
        const Json *names = member(key);
        std::set<std::string> seen;
        if (names && names->is_array()) {
            for (const auto &code : *names) {
                // A non-string entry becomes "", which is never a listed code.
                const std::string text = code.is_string() ? code.get<std::string>() : "";
                if (!codes.count(text))
                    diagnostics.errors.push_back(name + ": \"" + key + "\" names " + inQuotes(text)
                        + ", which is not in \"languages\"");
                else if (!seen.insert(text).second)
                    diagnostics.errors.push_back(
                        name + ": \"" + key + "\" names " + inQuotes(text) + " twice");
                else
                    order->push_back(text);
            }
        }
        for (const auto &code : codes)
            if (!seen.count(code))
                diagnostics.errors.push_back(
                    name + ": \"" + key + "\" lacks " + inQuotes(code));
    }
    return diagnostics.errors.size() == before;
}

} // namespace

bool isReservedName(const std::string &name)
{
    return reservedNames().count(name) > 0;
}

// Splits text into literal runs (argument -1) and markers of one or two digits. "Hi {0}!" gives
// "Hi ", marker 0, then "!". "{123}", "{}", "{x}" and a lone '{' stay literal.
std::vector<Segment> splitMarkers(const std::string &text)
{
    std::vector<Segment> segments;
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            std::size_t j = i + 1;
            while (j < text.size() && j - i <= 2 && text[j] >= '0' && text[j] <= '9')
                ++j;
            if (j > i + 1 && j < text.size() && text[j] == '}') {
                if (!literal.empty())
                    segments.push_back({literal, -1});
                literal.clear();
                // One or two digits cannot overflow, and "{07}" gives 7.
                segments.push_back({{}, std::stoi(text.substr(i + 1, j - i - 1))});
                i = j + 1;
                continue;
            }
        }
        literal += text[i];
        ++i;
    }
    if (!literal.empty())
        segments.push_back({literal, -1});
    return segments;
}

// Each '_' starts a new capitalised word, and the other letters are lowercased. "zh_TW" gives
// AppLocalizationsZhTw, and "en" gives AppLocalizationsEn.
std::string classNameOf(const std::string &locale)
{
    std::string name = "AppLocalizations";
    bool start = true;
    for (const char c : locale) {
        if (c == '_') {
            start = true;
            continue;
        }
        name += start ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)
                      : char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        start = false;
    }
    return name;
}

Catalogue readCatalogue(const Inputs &inputs, Diagnostics &diagnostics)
{
    Catalogue catalogue;

    std::vector<LocaleInfo> locales;
    // Without the language list nothing else is read.
    if (inputs.languagesPath.empty()) {
        diagnostics.errors.push_back("no list of languages (--languages languages.json)");
        return catalogue;
    }
    if (!readLanguages(inputs.languagesPath, locales, catalogue, diagnostics))
        return catalogue;
    std::string listed;
    for (const auto &info : locales)
        listed += (listed.empty() ? "" : ", ") + info.locale;

    // The table files by locale.
    std::map<std::string, std::string> files;
    // Unknown and repeated codes are reported. For a repeated code the first path is kept, because
    // emplace does not replace it.
    for (const auto &[locale, path] : inputs.tables) {
        const bool known = std::any_of(locales.begin(), locales.end(),
            [&](const LocaleInfo &l) { return locale == l.locale; });
        if (!known)
            diagnostics.errors.push_back("table " + inQuotes(locale) + " is not one of "
                + listed + " (add it to " + fileName(inputs.languagesPath) + ")");
        else if (!files.emplace(locale, path).second)
            diagnostics.errors.push_back("table " + inQuotes(locale) + " is given twice");
    }
    if (!files.count("en")) {
        diagnostics.errors.push_back("table \"en\" is missing: the English table defines the keys");
        return catalogue;
    }
    // A missing table is an error under requireAll, otherwise a note; its Table is later filled
    // with the English texts.
    for (const auto &info : locales) {
        if (files.count(info.locale))
            continue;
        if (inputs.requireAll)
            diagnostics.errors.push_back(
                "table " + inQuotes(info.locale) + " is missing (" + info.locale + ".json)");
        else
            diagnostics.notes.push_back(
                "table " + inQuotes(info.locale) + " is missing; it holds the English text");
    }

    // The English table defines the keys and their order.
    std::vector<std::pair<std::string, std::string>> english;
    if (!readTexts(files["en"], english, diagnostics))
        return catalogue;
    std::map<std::string, std::size_t> position;
    for (const auto &[key, text] : english) {
        // An invalid key is reported but still becomes a message, so positions stay aligned.
        if (!isKeyName(key))
            diagnostics.errors.push_back("en.json: key " + inQuotes(key)
                + " is not a lowerCamel name of letters and digits");
        // The position of a key is its index in english and in catalogue.messages. Duplicate keys
        // cannot reach this point, because readTexts would have failed.
        position.emplace(key, position.size());
        Message message;
        message.key = key;
        // A reserved key gets a trailing underscore: "delete" gives the member "delete_".
        message.member = isReservedName(key) ? key + "_" : key;
        // Keys that start with "msg" are system-message templates.
        message.isTemplate = key.rfind("msg", 0) == 0;
        catalogue.messages.push_back(message);
    }

    // The arguments.
    std::vector<std::pair<std::string, std::vector<Argument>>> arguments;
    // If messages.json fails, no arguments are attached and the marker checks below are skipped.
    const bool argumentsRead = readArguments(inputs.messagesPath, arguments, diagnostics);
    if (argumentsRead) {
        std::vector<std::string> keys;
        for (auto &[key, list] : arguments) {
            keys.push_back(key);
            const auto it = position.find(key);
            if (it == position.end()) {
                diagnostics.errors.push_back(
                    "messages.json: key " + inQuotes(key) + " is not a message key of en.json");
                continue;
            }
            catalogue.messages[it->second].arguments = std::move(list);
        }
        checkOrder("messages.json", keys, position, diagnostics);
    }

    // english[i] and messages[i] describe the same key. The English markers must be exactly {0} to
    // {n-1} for n arguments. With two arguments, "{0} {1}" passes while "{0} {2}" fails, and a
    // message absent from messages.json must have no markers.
    for (std::size_t i = 0; argumentsRead && i < catalogue.messages.size(); ++i) {
        const auto &message = catalogue.messages[i];
        const auto markers = markerSet(english[i].second);
        std::set<int> expected;
        for (std::size_t n = 0; n < message.arguments.size(); ++n)
            expected.insert(int(n));
        if (markers != expected) {
            diagnostics.errors.push_back("en.json: key " + inQuotes(message.key) + ": markers "
                + describe(markers) + " do not match its "
                + std::to_string(message.arguments.size()) + " argument(s) in messages.json ("
                + describe(expected) + ")");
        }
        // Template arguments must all be texts; each int argument is reported.
        if (message.isTemplate) {
            for (const auto &argument : message.arguments) {
                if (argument.isInt)
                    diagnostics.errors.push_back("messages.json: key " + inQuotes(message.key)
                        + ": a system-message template takes only texts");
            }
        }
    }

    // The language screen names each language by a message.
    for (const auto &info : locales)
        if (!position.count(info.label))
            diagnostics.errors.push_back(fileName(inputs.languagesPath) + ": the label "
                + inQuotes(info.label) + " of " + inQuotes(info.locale)
                + " is not a message key of en.json");

    // Every table, in the list's order.
    for (const auto &info : locales) {
        // One Table per language, in the list's order.
        Table table;
        table.locale = info.locale;
        table.className = info.className;
        table.base = info.base;
        table.label = info.label;
        const auto file = files.find(info.locale);
        // The English table, and any language without a file, take the English texts. The source
        // is set only when a file exists.
        if (file == files.end() || table.locale == "en") {
            if (file != files.end())
                table.source = file->second;
            for (const auto &[key, text] : english)
                table.texts.push_back(text);
            catalogue.tables.push_back(std::move(table));
            continue;
        }
        table.source = file->second;
        const std::string name = fileName(file->second);
        std::vector<std::pair<std::string, std::string>> texts;
        // An unreadable table adds no Table for that language.
        if (!readTexts(file->second, texts, diagnostics))
            continue;
        // Keys are unique here, because readObjectFile rejects duplicates.
        std::map<std::string, std::string> byKey(texts.begin(), texts.end());
        std::vector<std::string> keys;
        for (const auto &[key, text] : texts) {
            keys.push_back(key);
            if (!position.count(key))
                diagnostics.errors.push_back(
                    name + ": key " + inQuotes(key) + " is not a message key of en.json");
        }
        // Texts are stored in English order whatever the file's order, so texts[i] belongs to
        // messages[i]. A missing key gets an empty text along with its error.
        for (std::size_t i = 0; i < english.size(); ++i) {
            const auto &key = english[i].first;
            const auto it = byKey.find(key);
            if (it == byKey.end()) {
                diagnostics.errors.push_back(name + ": key " + inQuotes(key) + " is missing");
                table.texts.emplace_back();
                continue;
            }
            const auto markers = markerSet(it->second);
            const auto englishMarkers = markerSet(english[i].second);
            // Markers are compared as sets, so "{1} {0}" matches the English "{0} {1}".
            if (markers != englishMarkers) {
                diagnostics.errors.push_back(name + ": key " + inQuotes(key) + ": markers "
                    + describe(markers) + " do not match the English text's "
                    + describe(englishMarkers));
            }
            table.texts.push_back(it->second);
        }
        checkOrder(name, keys, position, diagnostics);
        catalogue.tables.push_back(std::move(table));
    }
    return catalogue;
}
