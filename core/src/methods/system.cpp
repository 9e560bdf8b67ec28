// What the client tells about itself, what the core tells about its own build, and the deletion
// of the account's local data.

#include "methods/methods.h"
#include "infra/params.h"
#include "account/session.h"
#include "infra/text.h"

#ifndef QMCORE_COMMIT
// The build may define these three macros; each default applies only when the build leaves it
// undefined, and goBuildInfo reports whatever values result.
#define QMCORE_COMMIT "0000000"
#endif
#ifndef QMCORE_VERSION
#define QMCORE_VERSION "0.0.0"
#endif
#ifndef QMCORE_BUILD_TIME
#define QMCORE_BUILD_TIME ""
#endif

namespace qmcore::system {

namespace {

constexpr std::size_t kMaxMetaText = 1024;

} // namespace

// Keeps one row, id 1, of client details: each call overwrites all five fields with what
// fields.text gives for them, even for keys absent from the params, and resets update_time to now.
Reply setClientMeta(const Call &call)
{
    const Fields fields = call.params.object();
    const char *keys[] = {"version", "language", "user_agent", "git_commit", "os_version"};
    std::string values[5];
    // All five values are size-checked before the public store's lock is taken or the transaction
    // begins.
    for (int i = 0; i < 5; ++i) {
        values[i] = fields.text(keys[i]);
        if (values[i].size() > kMaxMetaText)
            call.params.fail("\"" + std::string(keys[i]) + "\" is longer than "
                + std::to_string(kMaxMetaText) + " bytes");
    }
    const auto db = session::publicStore();
    const auto lock = db->lock();
    db->transaction([&] {
        db->prepare("INSERT INTO client_meta (id, version, language, user_agent, git_commit,"
                    " os_version, update_time) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)"
                    " ON CONFLICT(id) DO UPDATE SET version = excluded.version,"
                    " language = excluded.language, user_agent = excluded.user_agent,"
                    " git_commit = excluded.git_commit, os_version = excluded.os_version,"
                    " update_time = excluded.update_time")
            .bind(1, values[0])
            .bind(2, values[1])
            .bind(3, values[2])
            .bind(4, values[3])
            .bind(5, values[4])
            .bind(6, nowMs())
            .run();
    });
    return Reply::ok();
}

Reply goBuildInfo(const Call &call)
{
    call.params.requireEmpty();
    Json data = Json::object();
    data["commit"] = QMCORE_COMMIT;
    data["version"] = QMCORE_VERSION;
    data["build_time"] = QMCORE_BUILD_TIME;
    return Reply::ok(std::move(data));
}

Reply nukeLocalData(const Call &call)
{
    call.params.requireEmpty();
    // The reply, success or failure, is the one deleteAccountData gives.
    return session::deleteAccountData();
}

} // namespace qmcore::system
