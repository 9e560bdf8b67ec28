// Runs one initialisation of the core in a process of its own and prints what it answered, so
// that tests can check a fresh start.
//
//   core_probe initc <appSupportDir> <cacheDir> <identityFile>
//       {"init": <InitC result>, "user": <getCurrentUser envelope>}
//   core_probe public <appSupportDir>
//       the answer of InitPublicC

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "CoreLibrary.h"

int main(int argc, char **argv)
{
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
        out["user"] = core.call("getCurrentUser");
        std::cout << out.dump() << std::endl;
        return 0;
    }
    if (mode == "public" && argc == 3) {
        std::cout << core.initPublic(argv[2]).value_or("null") << std::endl;
        return 0;
    }
    std::cerr << "usage: core_probe initc <support> <cache> <identity file> | public <support>\n";
    return 2;
}
