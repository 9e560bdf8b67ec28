#pragma once

#include <string>
#include <utility>
#include <vector>

// A piece of a message text: literal text, or the place of an argument.
struct Segment
{
    std::string text; // when argument < 0
    int argument = -1; // the n of a "{n}" marker
};

struct Argument
{
    std::string name;
    bool isInt = false; // else a text
};

struct Message
{
    std::string key;
    std::string member; // the C++ and QML name: the key, or the key and "_" where reserved
    std::vector<Argument> arguments;
    bool isTemplate = false; // a system-message template, looked up by key at run time
};

struct Table
{
    std::string locale; // "en", "zh_TW", ...
    std::string className; // "AppLocalizationsEn", ...
    std::string base; // the locale of the table it keeps only the differences from, or empty
    std::string label; // the message key naming the language on the language screen
    std::string source; // the file read, or empty when the table holds the English text
    std::vector<std::string> texts; // one per message, in catalogue order
};

struct Catalogue
{
    std::vector<Message> messages;
    std::vector<Table> tables; // in the order of languages.json
    std::vector<std::string> resolution; // the locales in the order the resolution tries them
    std::vector<std::string> screen; // the locales in the language screen's order
};

struct Inputs
{
    std::string messagesPath;
    std::string languagesPath; // languages.json: the locales and their classes
    bool requireAll = false;
    std::vector<std::pair<std::string, std::string>> tables; // locale, file
};

struct Diagnostics
{
    std::vector<std::string> errors;
    std::vector<std::string> notes;
};

// The class of a locale's table: AppLocalizations and the code's parts, each capitalised
// ("zh_TW" gives AppLocalizationsZhTw).
std::string classNameOf(const std::string &locale);

// Reads and checks languages.json, messages.json and the tables. On any error the result is incomplete and
// diagnostics.errors says why.
Catalogue readCatalogue(const Inputs &inputs, Diagnostics &diagnostics);

// Splits a text at its "{n}" markers. Braces that do not form a marker are literal text.
std::vector<Segment> splitMarkers(const std::string &text);

// Whether a key is renamed (C++ keywords, Qt keyword macros, QObject members and the names of
// the generated classes' own members).
bool isReservedName(const std::string &name);
