/*
 * Reads a system message payload from JSON, descending into each argument, its meta and its toast,
 * each level first required to be an object. Nested meta and toast are read only when object()
 * finds them, and optional texts go through optText.
 */
#include "models/SystemMessagePayload.h"

#include "models/JsonRead.h"

using namespace JsonRead;

ToastMeta ToastMeta::fromJson(const Json &json)
{
    requireObject(json, "toast");
    ToastMeta t;
    t.titleL10nKey = optText(json, "title_l10n_key");
    t.contentText = optText(json, "content_text");
    return t;
}

SystemMeta SystemMeta::fromJson(const Json &json)
{
    requireObject(json, "meta");
    SystemMeta m;
    m.userId = optText(json, "user_id");
    if (const Json *t = object(json, "toast"))
        m.toast = ToastMeta::fromJson(*t);
    return m;
}

SystemElementEntity SystemElementEntity::fromJson(const Json &json)
{
    requireObject(json, "argument");
    SystemElementEntity e;
    // The fallback "text" matches the member's default.
    e.type = JsonRead::text(json, "type", QStringLiteral("text"));
    e.text = JsonRead::text(json, "text");
    e.url = optText(json, "url");
    if (const Json *m = object(json, "meta"))
        e.meta = SystemMeta::fromJson(*m);
    return e;
}

SystemMessagePayload SystemMessagePayload::fromJson(const Json &json)
{
    requireObject(json, "system message payload");
    SystemMessagePayload p;
    p.plainText = JsonRead::text(json, "plain_text");
    p.l10nKey = JsonRead::text(json, "l10n_key");
    if (const Json *args = array(json, "args")) {
        // Any element that is not an object rejects the whole payload instead of being skipped.
        p.args.reserve(static_cast<qsizetype>(args->size()));
        for (const Json &a : *args) {
            if (!a.is_object())
                throw RecordError("\"args\" holds an element that is not a JSON object");
            p.args.append(SystemElementEntity::fromJson(a));
        }
    }
    return p;
}
