// ql_l10n_gen: turns messages.json and the message tables into the C++ of AppLocalizations.
//
//   ql_l10n_gen --messages messages.json --languages languages.json --out DIR [--require-all]
//               --table en=tables/en.json ...
//
// Every problem found in the inputs is reported on stderr, naming the file and the key; the
// program then exits with status 1 and writes nothing.

#include "Catalogue.h"
#include "Emit.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: ql_l10n_gen --messages FILE --languages FILE --out DIR [--require-all] "
               "--table LOCALE=FILE...\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Inputs inputs;
    std::filesystem::path outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--messages" && hasValue) {
            inputs.messagesPath = argv[++i];
        } else if (arg == "--languages" && hasValue) {
            inputs.languagesPath = argv[++i];
        } else if (arg == "--out" && hasValue) {
            outDir = argv[++i];
        } else if (arg == "--require-all") {
            inputs.requireAll = true;
        } else if (arg == "--table" && hasValue) {
            const std::string spec = argv[++i];
            const auto eq = spec.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
                return usage();
            inputs.tables.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
        } else {
            return usage();
        }
    }
    if (inputs.messagesPath.empty() || outDir.empty())
        return usage();

    Diagnostics diagnostics;
    const Catalogue catalogue = readCatalogue(inputs, diagnostics);
    if (!diagnostics.errors.empty()) {
        for (const auto &error : diagnostics.errors)
            std::fprintf(stderr, "ql_l10n_gen: error: %s\n", error.c_str());
        std::fprintf(
            stderr, "ql_l10n_gen: %zu error(s); nothing generated\n", diagnostics.errors.size());
        return 1;
    }
    for (const auto &note : diagnostics.notes)
        std::fprintf(stdout, "ql_l10n_gen: %s\n", note.c_str());

    std::string writeError;
    if (!writeSources(catalogue, outDir, writeError)) {
        std::fprintf(stderr, "ql_l10n_gen: error: %s\n", writeError.c_str());
        return 1;
    }
    return 0;
}
