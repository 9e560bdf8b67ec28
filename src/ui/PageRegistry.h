#pragma once

#include <QString>
#include <QUrl>

// Every QML component of the client by name ("AboutPage", "ToastCapsule"),
// wherever its file lives. The table is written by the build from the
// module's file list, so a file can move without touching its callers.
namespace PageRegistry {

// The component's file, or an empty address when no such component is built.
QUrl url(const QString &name);
bool contains(const QString &name);
// Adds a component that the program brings beyond the client's own (a test's
// stand-in, say); the client's own components keep their files.
void add(const QString &name, const QUrl &url);

} // namespace PageRegistry
