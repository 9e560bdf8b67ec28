#include "medialib/MediaModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcMediaModule, "quillmere.media.module", QtWarningMsg)

namespace {

std::atomic<bool> loaded {false};

// libql_media beside this library (build/lib, or the installed library folder).
QString libraryPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&libraryPath), &info) && info.dli_fname) {
        const QString own = QFile::decodeName(info.dli_fname);
        const QString beside = QFileInfo(own).dir().filePath(QStringLiteral("libql_media.so"));
        if (QFileInfo::exists(beside))
            return beside;
    }
    // Wherever the dynamic linker finds it.
    return QStringLiteral("libql_media.so");
}

MediaModule *load()
{
    const QString path = libraryPath();
    qCDebug(lcMediaModule).noquote() << "opening" << path;
    // RTLD_GLOBAL: its QObject types and their meta-objects are one with those of the tests
    // that link it.
    void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char *why = dlerror();
        std::fprintf(stderr, "quillmere: cannot open the media library %s: %s\n",
            qPrintable(path), why ? why : "unknown error");
        std::abort();
    }
    auto entry = reinterpret_cast<QuillmereMediaModuleEntry>(
        dlsym(library, quillmereMediaModuleSymbol));
    MediaModule *module = entry ? entry() : nullptr;
    if (!module) {
        std::fprintf(stderr, "quillmere: the media library %s has no %s\n", qPrintable(path),
            quillmereMediaModuleSymbol);
        std::abort();
    }
    loaded = true;
    // The library stays open for the whole run.
    return module;
}

} // namespace

MediaModule &MediaModule::instance()
{
    static MediaModule *module = load();
    return *module;
}

bool MediaModule::isLoaded()
{
    return loaded;
}

void *MediaModule::requirePart(std::string_view name)
{
    void *found = instance().part(name);
    if (!found) {
        std::fprintf(stderr, "quillmere: the media library has no part \"%.*s\"\n",
            int(name.size()), name.data());
        std::abort();
    }
    return found;
}
