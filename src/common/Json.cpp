/*
 * Compiles the ordered_json members once and registers its meta type.
 */
#include "common/Json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;

int QMetaTypeId<Json>::qt_metatype_id()
{
    static const int id = qRegisterMetaType<Json>("Json");
    return id;
}
