#include "platform/DeepLinks.h"

#include <QUrl>

DeepLinks &DeepLinks::instance()
{
    static DeepLinks links;
    return links;
}

// Read tolerantly: a join link with a damaged query still opens the join preview, which says
// that the invitation cannot be read.
bool DeepLinks::hasAppScheme(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    return url.isValid() && url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

bool DeepLinks::isJoinLink(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    return url.isValid() && url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0
        && url.host() == QLatin1String("join");
}

QStringList DeepLinks::linksFromArguments(const QStringList &arguments)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (hasAppScheme(arguments[i]))
            links << arguments[i].trimmed();
    }
    return links;
}

void DeepLinks::setInitialLink(const QString &link)
{
    _initialLink = link;
}

QString DeepLinks::takeInitialLink()
{
    return std::exchange(_initialLink, QString());
}

void DeepLinks::deliver(const QString &link)
{
    emit linkReceived(link);
}
