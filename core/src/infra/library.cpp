/*
 * Opens shared libraries on demand with dlopen and looks up their functions with dlsym, reporting
 * any failure as text that names the library.
 */
#include "infra/library.h"

#include <dlfcn.h>

namespace qmcore::library {

void *open(const std::string &name, std::string &failure)
{
    // RTLD_NOW resolves every symbol when the library opens, so a missing dependency fails here
    // rather than at a later call.
    void *library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = ::dlerror();
        failure = name + " cannot be opened (" + (why ? why : "no reason given") + ")";
    }
    return library;
}

void *function(void *library, const std::string &name, const char *symbol, std::string &failure)
{
    void *found = ::dlsym(library, symbol);
    if (!found)
        failure = name + " has no " + symbol;
    return found;
}

} // namespace qmcore::library
