/*
 * Gathers what the user agent tells about the machine: a fixed system name, Qt's product name, the
 * DMI product name read from sysfs, and the system locale's first interface language, which
 * userAgent joins into one text.
 */
#include "platform/DeviceInfo.h"

#include <QFile>
#include <QLocale>
#include <QSysInfo>

namespace DeviceInfo {

QString osName()
{
    return QStringLiteral("Linux");
}

QString osVersion()
{
    return QSysInfo::prettyProductName();
}

QString modelIdentifier()
{
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    // Where the file is missing or unreadable, the model is "" and userAgent leaves it out.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // At most 256 bytes are read, and trimming drops the file's trailing newline.
    return QString::fromUtf8(file.read(256)).trimmed();
}

QString preferredLanguageTag()
{
    const QStringList languages = QLocale::system().uiLanguages();
    QString tag = languages.isEmpty() ? QLocale::system().name() : languages.first();
    // Example: "en_US" becomes "en-US".
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString userAgent(const QString &appVersion, const QString &os, const QString &version,
    const QString &model, const QString &languageTag)
{
    QString agent = QStringLiteral("Quillmere/") + appVersion + QStringLiteral(" (") + os
        + QStringLiteral("; ") + version;
    if (!model.isEmpty())
        agent += QStringLiteral("; ") + model;
    agent += QStringLiteral("; ") + languageTag + QStringLiteral(")");
    return agent;
}

} // namespace DeviceInfo
