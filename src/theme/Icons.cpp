#include "theme/Icons.h"

#include <QFile>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcIcons, "quillmere.icons", QtWarningMsg)

QString iconSetFile(const QString &name)
{
    return QStringLiteral(":/Quillmere/theme/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool Icons::contains(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(iconSetFile(name));
}

QString Icons::pathOf(const QString &name)
{
    if (!contains(name)) {
        if (!name.isEmpty())
            qCWarning(lcIcons).noquote() << "no icon named" << name;
        return {};
    }
    return iconSetFile(name);
}

QString Icons::urlOf(const QString &name)
{
    const QString path = pathOf(name);
    return path.isEmpty() ? QString() : QStringLiteral("qrc") + path;
}
