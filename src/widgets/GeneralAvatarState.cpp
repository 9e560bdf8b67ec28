/*
 * Decides which picture an avatar shows. When the core keeps a local copy of the web address, that
 * copy is shown; otherwise a download is requested from the core. Only one request per address is
 * sent while it is pending. A process-wide downloaded signal lets every state that holds the
 * address switch to the local copy. Free helpers derive a color and an initial from an identifier
 * and a shown name.
 */
#include "GeneralAvatarState.h"

#include "ui/Toast.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Media.h"
#include "widgets/NetworkImageOpener.h"
#include "models/ShownName.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>

Q_LOGGING_CATEGORY(lcAvatar, "quillmere.avatar", QtWarningMsg)

namespace {

GeneralAvatarState::FileCheck &fileCheck()
{
    static GeneralAvatarState::FileCheck check;
    return check;
}

// An installed check replaces the file-system test entirely.
bool avatarFileExists(const QString &path)
{
    if (fileCheck())
        return fileCheck()(path);
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Addresses whose download request is still waiting for its answer: rows of a
// long list that share one picture ask the core once.
QSet<QString> &downloadsInFlight()
{
    static QSet<QString> set;
    return set;
}

int downloadCounter = 0;

// A call for an address that is already pending returns at once without counting. The address
// leaves the pending set when its answer arrives, so a refused download can be requested again
// later.
QCoro::Task<> requestDownload(QString url)
{
    if (downloadsInFlight().contains(url))
        co_return;
    downloadsInFlight().insert(url);
    ++downloadCounter;
    const Json answer = co_await CoreApi::Media::downloadAvatar(url);
    downloadsInFlight().remove(url);
    // A missing or non-integer code counts as -1, which is treated as a refusal.
    const auto code
        = answer.is_object() && answer.contains("code") && answer["code"].is_number_integer()
        ? answer["code"].get<int>()
        : -1;
    if (code != 0)
        qCDebug(lcAvatar) << "avatar download refused, code" << code;
    else
        emit AvatarDownloads::instance().downloaded(url);
}

} // namespace

// The result is masked to 30 bits and zero is mapped to 1, so values lie in 1..0x3FFFFFFF. An
// empty identifier gives 1.
quint32 avatarHash(const QString &identifier)
{
    quint32 h = 0;
    for (const QChar c : identifier) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

// Converts HSL to RGB at saturation 0.6 and lightness 0.5, with the hue taken from the hash. For
// hue 0: r = 0.6 and g = b = 0; adding 0.2 to each channel and scaling gives (204, 51, 51).
QColor avatarColorFor(const QString &identifier)
{
    const double hue = double(avatarHash(identifier) % 360);
    const double chroma = 0.6; // (1 - |2 * 0.5 - 1|) * 0.6
    const double second = chroma * (1 - std::abs(std::fmod(hue / 60, 2) - 1));
    const double match = 0.2; // 0.5 - chroma / 2
    double r = 0, g = 0, b = 0;
    if (hue < 60) {
        r = chroma, g = second;
    } else if (hue < 120) {
        r = second, g = chroma;
    } else if (hue < 180) {
        g = chroma, b = second;
    } else if (hue < 240) {
        g = second, b = chroma;
    } else if (hue < 300) {
        r = second, b = chroma;
    } else {
        r = chroma, b = second;
    }
    const auto channel = [match](double v) { return int(std::round((v + match) * 255)); };
    return QColor(channel(r), channel(g), channel(b));
}

// Takes the first grapheme cluster, so a base letter keeps its combining marks; a blank name gives
// ?.
QString avatarInitial(const QString &shown)
{
    // A shown name may begin with an isolate or spaces; its first letter is what counts.
    const QString name = withoutDirectionControls(shown).trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

// A file: address or a relative path, for example, fails the scheme test.
bool isFetchableAvatarUrl(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !u.host().isEmpty();
}

AvatarDownloads &AvatarDownloads::instance()
{
    static AvatarDownloads downloads;
    return downloads;
}

GeneralAvatarState::GeneralAvatarState(QObject *parent) : QObject(parent)
{
    // The initial changes to the picture once the core keeps a copy.
    connect(&AvatarDownloads::instance(), &AvatarDownloads::downloaded, this,
        [this](const QString &url) {
            // Only a state that is still showing the remote address reacts. useLocalCopy both
            // checks the file and sets the source before the signal is emitted.
            if (url == _avatarUrl && _localSource.isEmpty() && useLocalCopy())
                emit sourceChanged();
        });
}

bool GeneralAvatarState::useLocalCopy()
{
    const auto path = KVStorePublic::getUserAvatarPath(_avatarUrl);
    if (!path || path->isEmpty() || !avatarFileExists(*path))
        return false;
    _localSource = QUrl::fromLocalFile(*path);
    return true;
}

void GeneralAvatarState::setAvatarUrl(const QString &url)
{
    // While the stored address is null, an equal address is still resolved, so a first empty
    // address also emits sourceChanged.
    if (url == _avatarUrl && !_avatarUrl.isNull())
        return;
    _avatarUrl = url;
    resolve();
}

void GeneralAvatarState::setIdentifier(const QString &id)
{
    if (id == _identifier)
        return;
    _identifier = id;
    emit identityChanged();
}

void GeneralAvatarState::setName(const QString &name)
{
    if (name == _name)
        return;
    _name = name;
    emit identityChanged();
}

void GeneralAvatarState::resolve()
{
    // Clearing first means a local file from the previous address is never shown; sourceChanged is
    // emitted whether or not a download starts.
    _localSource.clear();
    // Only web addresses are asked for, and only the core fetches them.
    if (isFetchableAvatarUrl(_avatarUrl) && !useLocalCopy())
        requestDownload(_avatarUrl);
    emit sourceChanged();
}

bool GeneralAvatarState::openFullScreen(QQuickItem *caller) const
{
    return NetworkImageOpener::open(caller, _avatarUrl);
}

void GeneralAvatarState::setFileCheck(FileCheck check)
{
    fileCheck() = std::move(check);
}

// Counts the requests actually sent, not the calls skipped because the address was already
// pending.
int GeneralAvatarState::downloadRequests()
{
    return downloadCounter;
}
