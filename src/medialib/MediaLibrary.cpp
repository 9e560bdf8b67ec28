// The media library's entry point: the table of the parts that its subsystems register when it
// is loaded (MediaPartRegistration.h).
#include "medialib/MediaModule.h"
#include "medialib/MediaPartRegistration.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <string>

namespace {

class MediaLibrary final : public MediaModule
{
public:
    void add(std::string_view name, void *part)
    {
        const std::lock_guard lock(_mutex);
        _parts.insert_or_assign(std::string(name), part);
    }
    void *part(std::string_view name) override
    {
        const std::lock_guard lock(_mutex);
        const auto it = _parts.find(name);
        return it == _parts.end() ? nullptr : it->second;
    }

private:
    std::mutex _mutex;
    std::map<std::string, void *, std::less<>> _parts;
};

MediaLibrary &library()
{
    static MediaLibrary module;
    return module;
}

} // namespace

void registerMediaPart(std::string_view name, void *part)
{
    library().add(name, part);
}

extern "C" Q_DECL_EXPORT MediaModule *quillmere_media_module()
{
    return &library();
}
