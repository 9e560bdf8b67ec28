/*
 * Converts the contact selection to and from JSON, running each of its three lists through one
 * generic reader and writer that hand every element to its record's own fromJson or toJson.
 */
#include "models/ContactSelectData.h"

#include "models/JsonRead.h"

using namespace JsonRead;

namespace {

template<typename Record> QList<Record> readList(const Json &json, const char *key)
{
    QList<Record> out;
    // An absent or null key leaves the list empty; a value that is not an array throws from
    // array().
    if (const Json *a = array(json, key)) {
        out.reserve(static_cast<qsizetype>(a->size()));
        for (const Json &e : *a) {
            if (!e.is_object())
                throw RecordError(
                    std::string("\"") + key + "\" holds an element that is not an object");
            out.append(Record::fromJson(e));
        }
    }
    return out;
}

template<typename Record> Json writeList(const QList<Record> &list)
{
    Json a = Json::array();
    for (const Record &r : list)
        a.push_back(r.toJson());
    return a;
}

} // namespace

ContactSelectData ContactSelectData::fromJson(const Json &json)
{
    requireObject(json, "contact selection");
    ContactSelectData d;
    d.recentContacts = readList<UserSimpleInfo>(json, "recent_contacts");
    d.allFriends = readList<UserSimpleInfo>(json, "all_friends");
    d.groups = readList<GroupSimpleInfo>(json, "groups");
    return d;
}

Json ContactSelectData::toJson() const
{
    // All three keys are written every time, empty lists as [].
    Json j = Json::object();
    j["recent_contacts"] = writeList(recentContacts);
    j["all_friends"] = writeList(allFriends);
    j["groups"] = writeList(groups);
    return j;
}
