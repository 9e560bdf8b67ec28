/*
 * Backs the about screen: fixed build facts come from compile-time macros, Global and DeviceInfo.
 * The core's commit is fetched synchronously at construction and again on every theme or language
 * event. The static helpers parse the build stamp, name the ABI, label it and read the commit out
 * of an answer, so each can be called without an instance. versionTapped counts taps that fall
 * within the tap window of each other and pushes the debug page on the seventh, while copy and
 * openUrl report through toasts on the current page.
 */
#include "settings/AboutPageState.h"
#include "common/Clock.h"

#include "common/BuildInfo.h"
#include "models/Global.h"
#include "libso/Handler.h"
#include "libso/api/System.h"
#include "platform/DeviceInfo.h"
#include "gen_l10n/L10n.h"
#include "platform/UrlOpener.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QSysInfo>

// Values of the build; a packager may set its own.
#ifndef QUILLMERE_WEBSITE
#define QUILLMERE_WEBSITE "https://quillmere.app"
#endif
#ifndef QUILLMERE_CONTACT_EMAIL
#define QUILLMERE_CONTACT_EMAIL "support@quillmere.app"
#endif

// _lastTap starts at construction, so the first tap's gap is measured from a valid time; the count
// is zero then either way.
AboutPageState::AboutPageState(QObject *parent) : QObject(parent), _lastTap(now())
{
    reloadCoreCommit();
    // The build card asks the core again whenever the screen is rebuilt.
    _events = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::uiThemeUpdate, GlobalEventType::uiLanguageUpdate>(
            [this] { reloadCoreCommit(); })});
}

void AboutPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString AboutPageState::appVersion() const
{
    return Global::appVersion;
}

QString AboutPageState::clientCommit() const
{
    return QStringLiteral(QUILLMERE_GIT_COMMIT);
}

QString AboutPageState::platformName() const
{
    return DeviceInfo::osName();
}

QString AboutPageState::osVersion() const
{
    return DeviceInfo::osVersion();
}

QString AboutPageState::contactEmail() const
{
    return QStringLiteral(QUILLMERE_CONTACT_EMAIL);
}

QString AboutPageState::websiteUrl() const
{
    return QStringLiteral(QUILLMERE_WEBSITE);
}

QString AboutPageState::privacyUrl() const
{
    return websiteUrl() + QStringLiteral("/privacy.html");
}

QString AboutPageState::termsUrl() const
{
    return websiteUrl() + QStringLiteral("/terms.html");
}

void AboutPageState::setTapWindow(int ms)
{
    // Non-positive windows are refused: with zero, every gap satisfies msecsTo >= window, the
    // count resets on each tap and never passes 1.
    if (ms == _tapWindowMs || ms <= 0)
        return;
    _tapWindowMs = ms;
    emit tapWindowChanged();
}

QString AboutPageState::buildStamp()
{
    return QStringLiteral(QUILLMERE_BUILD_STAMP);
}

QString AboutPageState::buildTimeLabel(const QString &stamp, const QTimeZone &zone)
{
    // Expects exactly 16 characters with 'T' at index 8 and 'Z' at index 15; anything else, the
    // empty stamp included, is shown unchanged.
    if (stamp.size() != 16 || stamp.at(8) != u'T' || stamp.at(15) != u'Z')
        return stamp;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
        if (!stamp.at(i).isDigit())
            return stamp;
    }
    // Fixed slices: year 0–3, month 4–5, day 6–7, hour 9–10, minute 11–12, second 13–14.
    const auto num = [&](int from, int len) { return QStringView(stamp).mid(from, len).toInt(); };
    const QDate date(num(0, 4), num(4, 2), num(6, 2));
    const QTime time(num(9, 2), num(11, 2), num(13, 2));
    // The digit check alone lets month 13 or hour 25 through; QDate and QTime validity rejects
    // them and the raw stamp is shown.
    if (!date.isValid() || !time.isValid())
        return stamp;
    // The stamp is UTC, so the zone can move the date as well as the hour: 23:30 UTC in a UTC+2
    // zone shows 01:30 of the next day. Seconds are dropped from the label.
    const QDateTime local = QDateTime(date, time, QTimeZone::utc()).toTimeZone(zone);
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(local.date().year())
        .arg(local.date().month(), 2, 10, QLatin1Char('0'))
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// Uses the CPU Qt was built for, not the machine's, so it names this binary. x86_64 becomes x64
// and i386 becomes ia32; anything else, such as arm64, passes unchanged.
QString AboutPageState::abiName()
{
#if defined(Q_OS_MACOS)
    const QString os = QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    const QString os = QStringLiteral("windows");
#else
    const QString os = QSysInfo::kernelType();
#endif
    const QString cpu = QSysInfo::buildCpuArchitecture();
    QString arch = cpu;
    if (cpu == QLatin1String("x86_64"))
        arch = QStringLiteral("x64");
    else if (cpu == QLatin1String("i386"))
        arch = QStringLiteral("ia32");
    return os + u'_' + arch;
}

QString AboutPageState::archLabel(const QString &abiName)
{
    // The vendor names fit only Macs; elsewhere the architecture is named as it is.
    const bool mac = abiName.startsWith(QLatin1String("macos"));
    // Tests run in order and plain "arm" comes last, because "arm64" also contains it; an
    // unrecognised ABI is returned as given.
    if (abiName.contains(QLatin1String("arm64"), Qt::CaseInsensitive))
        return mac ? QStringLiteral("Apple Silicon (arm64)") : QStringLiteral("arm64");
    if (abiName.contains(QLatin1String("x64"), Qt::CaseInsensitive))
        return mac ? QStringLiteral("Intel (x86_64)") : QStringLiteral("x86_64");
    if (abiName.contains(QLatin1String("ia32"), Qt::CaseInsensitive))
        return mac ? QStringLiteral("Intel (x86_64)") : QStringLiteral("x86 (ia32)");
    if (abiName.contains(QLatin1String("arm"), Qt::CaseInsensitive))
        return QStringLiteral("arm");
    return abiName;
}

QString AboutPageState::coreCommitFrom(const Json &answer)
{
    // Any missing level, wrong type or empty commit yields this placeholder, which
    // coreCommitCopyable and copy treat as nothing to copy.
    const QString none = QString::fromUtf8(noValue);
    if (!answer.is_object())
        return none;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return none;
    const auto commit = data->find("commit");
    if (commit == data->end() || !commit->is_string() || commit->get<std::string>().empty())
        return none;
    return QString::fromStdString(commit->get<std::string>());
}

void AboutPageState::reloadCoreCommit()
{
    QString commit = QString::fromUtf8(noValue);
    try {
        commit = coreCommitFrom(CoreApi::System::buildInfo());
    } catch (const std::exception &) {
        // A bridge failure shows as no information.
    }
    // Only a real change notifies the view, so repeated theme or language events stay silent when
    // the commit is the same.
    if (commit == _coreCommit)
        return;
    _coreCommit = commit;
    emit coreCommitChanged();
}

QDateTime AboutPageState::now()
{
    return Clock::nowUtc();
}

void AboutPageState::versionTapped()
{
    const QDateTime t = now();
    // The gap is measured from the previous tap, not the first one: taps 2.5 s apart with the
    // default 3000 ms window keep counting, and a gap of exactly the window resets.
    if (_lastTap.msecsTo(t) >= _tapWindowMs)
        _tapCount = 0;
    _lastTap = t;
    ++_tapCount;
    if (_tapCount >= tapsToDebug) {
        // The count is cleared before the signals, so tapCount reads 0 once the debug page is
        // requested.
        _tapCount = 0;
        emit tapCountChanged();
        emit debugPageRequested();
        // Without a page the signal still fires, but nothing is pushed.
        if (_page)
            Navigation::pushPage(_page, PageSpec {QString::fromLatin1(debugPage), {}});
        return;
    }
    emit tapCountChanged();
    // From the fourth tap a countdown appears: tap 4 shows 3, tap 5 shows 2, tap 6 shows 1; the
    // seventh takes the branch above instead.
    if (_tapCount >= 4)
        showInfoToast(_page, QString::number(tapsToDebug - _tapCount) +
                                 QStringLiteral(" taps to debug mode"));
}

void AboutPageState::copy(const QString &text)
{
    // Empty text and the placeholder are not copied, and no toast is shown.
    if (text.isEmpty() || text == QString::fromUtf8(noValue))
        return;
    QGuiApplication::clipboard()->setText(text);
    showInfoToast(_page, QStringLiteral("Copied"));
}

void AboutPageState::openUrl(const QString &address)
{
    // Refused addresses (not http or https) are ignored without a message; one that no
    // browser takes is said.
    if (UrlOpener::canOpen(address) && !UrlOpener::open(address))
        showWarningToast(_page, L10n::instance().tr().linkCannotBeOpened());
}
