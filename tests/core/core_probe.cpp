// Runs one initialisation of the core in a process of its own and prints what it answered, so
// that tests can check a fresh start.
//
//   core_probe initc <appSupportDir> <cacheDir> <identityFile>
//       {"init": <InitC result>, "user": <getCurrentUser envelope>}
//   core_probe public <appSupportDir>
//       the answer of InitPublicC
//   core_probe fetch <appSupportDir> <pageUrl> <imageUrl>
//       registers a user, then fetches the page's preview and the image; prints whether libcurl
//       was in the process at start, once signed in, and after the preview, with the answers:
//       {"curl_at_start", "registered", "curl_signed_in", "preview", "curl_after_preview",
//        "image", "user"}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "CoreLibrary.h"

namespace {

// Whether a libcurl is mapped into this process.
bool curlLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libcurl") != std::string::npos)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const bool curlAtStart = curlLoaded();
    const std::string error = CoreLibrary::load();
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 2;
    }
    CoreLibrary &core = CoreLibrary::get();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "initc" && argc == 5) {
        std::ifstream file(argv[4], std::ios::binary);
        std::stringstream identity;
        identity << file.rdbuf();
        const bool ok = core.initC(argv[2], argv[3], identity.str());
        Json out = Json::object();
        out["init"] = ok;
        out["user"] = core.call(M::Account::currentUser.name);
        std::cout << out.dump() << std::endl;
        return 0;
    }
    if (mode == "public" && argc == 3) {
        std::cout << core.initPublic(argv[2]).value_or("null") << std::endl;
        return 0;
    }
    if (mode == "fetch" && argc == 5) {
        const std::string support = argv[2];
        Json out = Json::object();
        out["curl_at_start"] = curlAtStart;
        int registered = -1;
        if (core.initPublic(support)) {
            const Json answer = Json::parse(
                core.registerAndInit(support, support + "/cache", "Probe").value_or("null"),
                nullptr, false);
            registered = answer.is_object() ? answer.value("code", -1) : -1;
        }
        out["registered"] = registered;
        // What a client asks for first.
        core.call(M::Account::currentUser.name);
        core.call(M::Conversations::list.name);
        out["curl_signed_in"] = curlLoaded();
        out["preview"] = core.call(M::Media::fetchLinkPreview.name, Json {{"url", argv[3]}}.dump());
        out["curl_after_preview"] = curlLoaded();
        out["image"] = core.call(M::Media::downloadAvatar.name, argv[4]);
        out["user"] = core.call(M::Account::currentUser.name);
        std::cout << out.dump() << std::endl;
        return 0;
    }
    std::cerr << "usage: core_probe initc <support> <cache> <identity file> | public <support>"
                 " | fetch <support> <page url> <image url>\n";
    return 2;
}
