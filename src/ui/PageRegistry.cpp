/*
 * Resolves component names to qrc:/Quillmere/ addresses from one hash, built on first use from the
 * build-written table and shared by lookups, membership tests and additions.
 */
#include "ui/PageRegistry.h"

#include <QHash>

namespace {

struct RegistryEntry
{
    const char *name;
    const char *path;
};

// name -> path inside the module, written by the build.
constexpr RegistryEntry registryEntries[] = {
#include "ui/PageRegistryTable.inc"
};

QHash<QString, QUrl> &table()
{
    static QHash<QString, QUrl> t = [] {
        QHash<QString, QUrl> h;
        for (const RegistryEntry &e : registryEntries)
            h.insert(QString::fromLatin1(e.name),
                QUrl(QStringLiteral("qrc:/Quillmere/") + QString::fromLatin1(e.path)));
        return h;
    }();
    return t;
}

} // namespace

QUrl PageRegistry::url(const QString &name)
{
    return table().value(name);
}

bool PageRegistry::contains(const QString &name)
{
    return table().contains(name);
}

void PageRegistry::add(const QString &name, const QUrl &url)
{
    // A name already present keeps its address, so an added entry never replaces a built
    // component.
    if (!table().contains(name))
        table().insert(name, url);
}
