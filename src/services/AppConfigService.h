#pragma once

#include "common/Json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The update policy of this platform from the application configuration (the
// keys with the prefix "macos_").
class AppConfig
{
public:
    QString latestVersion;
    QString downloadUrl;
    bool forceUpgrade = false;
    QString forceBelowVersion;
    QStringList forceVersions;

    // Reads the configuration object. Throws RecordError when it is not an
    // object or when a value of the wrong type sits under any platform's prefix
    // ("macos_", "android_site_", "android_play_", "ios_", "windows_"): versions,
    // URLs and thresholds must be texts, the flag a boolean, the list a list of
    // texts (each may be absent or null).
    static AppConfig fromJson(const Json &json);

    // Whether version a is lower than version b: dotted decimal parts compared
    // as numbers over b's length; a part that is not a decimal number counts as 0.
    static bool isVersionLower(const QString &a, const QString &b);

    // Whether the running version (Global::appVersion) must be upgraded.
    bool needsForceUpgrade() const;
    bool needsForceUpgrade(const QString &runningVersion) const;

    bool operator==(const AppConfig &) const = default;
};

// What the blocking upgrade dialog needs.
struct ForceUpgradeDecision
{
    bool required = false;
    QString latestVersion;
    QString downloadUrl;

    // "Update Now" is offered only for an address that UrlOpener may open
    // (http or https); otherwise "Exit" is the dialog's only button.
    bool canUpdate() const;
};

// Fetches the application configuration through the core and decides on a
// forced upgrade. Static members only.
class AppConfigService
{
public:
    AppConfigService() = delete;

    // Time-out of CoreApi::System::appConfig, in seconds.
    static constexpr int fetchTimeoutSeconds = 10;

    // CoreApi::System::appConfig with 10 s; the configuration, or nullopt when the answer
    // has no data (time-out included) or cannot be read. The code is not looked at.
    static QCoro::Task<std::optional<AppConfig>> fetchConfig();
    // Reads one answer envelope as fetchConfig does; never throws.
    static std::optional<AppConfig> configFromAnswer(const Json &answer);

    // Fetches and decides for the running version. The caller checks that its
    // view is still shown and then shows the dialog when required is true.
    static QCoro::Task<ForceUpgradeDecision> checkForceUpgrade();
    // The decision for a fetched configuration (nullopt: no upgrade).
    static ForceUpgradeDecision decide(
        const std::optional<AppConfig> &config, const QString &runningVersion);

    // "Update Now": opens the download address in the browser, http and https
    // only; false when it was refused.
    static bool openDownloadUrl(const QString &url);
};
