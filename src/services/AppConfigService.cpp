/*
 * Reads the application configuration into this platform's update policy and decides whether the
 * running version must be upgraded. fromJson type-checks every platform's keys but keeps only the
 * "macos_" ones. needsForceUpgrade compares dotted versions with isVersionLower. AppConfigService
 * fetches the answer through the core, reads it without throwing and turns it into a
 * ForceUpgradeDecision, whose download address is then opened only through UrlOpener.
 */
#include "services/AppConfigService.h"

#include "models/Global.h"
#include "common/RecordError.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/System.h"
#include "platform/UrlOpener.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppConfig, "quillmere.appconfig", QtWarningMsg)

namespace {

const char *const platformPrefixes[]
    = {"macos_", "android_site_", "android_play_", "ios_", "windows_"};

// Absent and null keys both give nullptr, so every reader below treats null as missing.
const Json *valueAt(const Json &json, const std::string &key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString textAt(const Json &json, const std::string &key)
{
    const Json *v = valueAt(json, key);
    if (!v)
        return {};
    // A present value of the wrong type throws RecordError, which configFromAnswer catches.
    if (!v->is_string())
        throw RecordError("\"" + key + "\" is not a text");
    return QString::fromStdString(v->get<std::string>());
}

bool boolAt(const Json &json, const std::string &key)
{
    const Json *v = valueAt(json, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        throw RecordError("\"" + key + "\" is not a boolean");
    return v->get<bool>();
}

QStringList textListAt(const Json &json, const std::string &key)
{
    const Json *v = valueAt(json, key);
    if (!v)
        return {};
    if (!v->is_array())
        throw RecordError("\"" + key + "\" is not a list");
    QStringList list;
    for (const Json &item : *v) {
        if (!item.is_string())
            throw RecordError("\"" + key + "\" holds a value that is not a text");
        list << QString::fromStdString(item.get<std::string>());
    }
    return list;
}

// A version part as a decimal number without its leading zeros; "" (zero) for
// a part that is not made of decimal digits only.
QStringView numericPart(QStringView part)
{
    // Leading zeros are stripped so that numbers of any size compare as text. "007" gives "7", and
    // "0" gives "", which equals the value of a part that is not a number.
    if (part.isEmpty())
        return {};
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    qsizetype first = 0;
    while (first < part.size() && part[first] == QLatin1Char('0'))
        ++first;
    return part.mid(first);
}

// Compares two numeric parts of any length: negative, zero or positive.
int comparePart(QStringView a, QStringView b)
{
    // Without leading zeros, a longer digit string is the larger number: "10" against "9" gives 1
    // before any character is compared.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

AppConfig AppConfig::fromJson(const Json &json)
{
    if (!json.is_object())
        throw RecordError("the application configuration is not an object");
    AppConfig config;
    // Every prefix is read so that a wrong type under any of them throws, but only the "macos_"
    // result is kept.
    for (const char *prefix : platformPrefixes) {
        const std::string p(prefix);
        AppConfig read;
        read.latestVersion = textAt(json, p + "latest_version");
        read.downloadUrl = textAt(json, p + "download_url");
        read.forceUpgrade = boolAt(json, p + "force_upgrade");
        read.forceBelowVersion = textAt(json, p + "force_below_version");
        read.forceVersions = textListAt(json, p + "force_versions");
        if (p == "macos_")
            config = std::move(read);
    }
    return config;
}

bool AppConfig::isVersionLower(const QString &a, const QString &b)
{
    const QList<QStringView> left = QStringView(a).split(QLatin1Char('.'));
    const QList<QStringView> right = QStringView(b).split(QLatin1Char('.'));
    // Only b's parts are walked: missing parts of a count as 0, and extra parts of a are ignored.
    // "1.2" is lower than "1.2.1" ("" against "1"), while "1.2.3" is not lower than "1.2", and
    // "1.10" is not lower than "1.9".
    for (qsizetype i = 0; i < right.size(); ++i) {
        const QStringView x = i < left.size() ? numericPart(left[i]) : QStringView();
        const int order = comparePart(x, numericPart(right[i]));
        if (order < 0)
            return true;
        if (order > 0)
            return false;
    }
    return false;
}

bool AppConfig::needsForceUpgrade() const
{
    return needsForceUpgrade(Global::appVersion);
}

bool AppConfig::needsForceUpgrade(const QString &runningVersion) const
{
    // With no latest version there is no policy, and a version at or above latest is never forced,
    // whatever the other fields say.
    if (latestVersion.isEmpty())
        return false;
    if (!isVersionLower(runningVersion, latestVersion))
        return false;
    // Below latest, any one rule forces an upgrade: the flag, a version below forceBelowVersion,
    // or an exact match in forceVersions.
    if (forceUpgrade)
        return true;
    if (!forceBelowVersion.isEmpty() && isVersionLower(runningVersion, forceBelowVersion))
        return true;
    return forceVersions.contains(runningVersion);
}

bool ForceUpgradeDecision::canUpdate() const
{
    return UrlOpener::canOpen(downloadUrl);
}

QCoro::Task<std::optional<AppConfig>> AppConfigService::fetchConfig()
{
    // Waits up to fetchTimeoutSeconds; the answer envelope, whatever its code, goes to
    // configFromAnswer.
    const Json answer = co_await CoreApi::System::appConfig(fetchTimeoutSeconds);
    co_return configFromAnswer(answer);
}

std::optional<AppConfig> AppConfigService::configFromAnswer(const Json &answer)
{
    // Any std::exception from the envelope or from AppConfig::fromJson becomes nullopt and is
    // logged only at debug level.
    try {
        const auto resp = RespData<AppConfig>::fromJson(answer, AppConfig::fromJson);
        return resp.data;
    } catch (const std::exception &e) {
        qCDebug(lcAppConfig) << "application configuration unreadable:" << e.what();
        return std::nullopt;
    }
}

QCoro::Task<ForceUpgradeDecision> AppConfigService::checkForceUpgrade()
{
    const std::optional<AppConfig> config = co_await fetchConfig();
    co_return decide(config, Global::appVersion);
}

ForceUpgradeDecision AppConfigService::decide(
    const std::optional<AppConfig> &config, const QString &runningVersion)
{
    ForceUpgradeDecision decision;
    // With no configuration or no need, required stays false and both texts stay empty.
    if (!config || !config->needsForceUpgrade(runningVersion))
        return decision;
    decision.required = true;
    decision.latestVersion = config->latestVersion;
    decision.downloadUrl = config->downloadUrl;
    return decision;
}

bool AppConfigService::openDownloadUrl(const QString &url)
{
    return UrlOpener::open(url);
}
