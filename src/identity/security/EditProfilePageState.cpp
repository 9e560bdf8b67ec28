/*
 * Backs the profile editing screen with three flows. The pre-key is loaded once by start and
 * rotated through the core, with a cooldown worked out from its creation time and the clock.
 * Saving writes nickname, bio and location to the profile. Replacing the avatar prepares a file,
 * uploads it and then writes its URL into the profile. Each flow sets its busy flag with
 * busyChanged and ends with its finished signal; QPointer self guards every await, and isShown
 * decides whether toasts and page changes still apply. Accepted changes go to
 * Global::setCurrentUser and a uiProfileUpdate event even when this page has closed.
 */
#include "EditProfilePageState.h"
#include "common/Clock.h"
#include "common/TimeFormat.h"

#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "media/AvatarFile.h"
#include "services/AuthService.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Account.h"
#include "libso/api/Media.h"
#include "ui/MixedLengthFormatter.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {

QString fittedAvatar(const QString &text, int budget)
{
    // The text is cut to the prefix that MixedLengthFormatter says fits the budget.
    return text.left(MixedLengthFormatter::fittingLength(text, budget));
}

QString profileText(const Json &object, const char *key)
{
    // A non-object, a missing key or a non-string value all give an empty string.
    const auto it = object.is_object() ? object.find(key) : object.end();
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

} // namespace

// _user is taken from Global::currentUser once here, while avatarUrl reads the global on every
// call.
EditProfilePageState::EditProfilePageState(QObject *parent)
    : QObject(parent), _user(Global::currentUser)
{
    // The rotation line is worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &EditProfilePageState::prekeyChanged);
}

// --- formatting ---

QString EditProfilePageState::formatTimestamp(qint64 ms)
{
    // ms is epoch time, shown in local time through TimeFormat::dateClock.
    return TimeFormat::dateClock(QDateTime::fromMSecsSinceEpoch(ms));
}

std::optional<qint64> EditProfilePageState::cooldownLeftMs(qint64 createTime, qint64 now)
{
    // A zero or negative creation time means unknown, so there is no cooldown.
    if (createTime <= 0)
        return std::nullopt;
    // Example: a creation time one second ahead of now gives elapsed -1000, clamped to 0, so the
    // whole cooldown is left.
    const qint64 elapsed = now - createTime;
    if (elapsed >= rotationCooldownMs)
        return std::nullopt;
    // A creation time in the future counts as just made.
    return rotationCooldownMs - std::max<qint64>(elapsed, 0);
}

QString EditProfilePageState::cooldownText(qint64 leftMs)
{
    // Seconds are dropped: 5,430,000 ms is 90 minutes, which gives "1h 30m", and anything under a
    // minute reads "0h 0m".
    const qint64 minutes = leftMs / 60000;
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

qint64 EditProfilePageState::nowMs()
{
    return Clock::nowMs();
}

// --- properties ---

void EditProfilePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString EditProfilePageState::avatarUrl() const
{
    return Global::currentUser ? Global::currentUser->avatarUrl : QString();
}

QString EditProfilePageState::userId() const
{
    return Global::currentUserId;
}

bool EditProfilePageState::rotationCoolingDown() const
{
    // Worked out from the clock on every read, not stored.
    return cooldownLeftMs(_prekeyCreateTime, nowMs()).has_value();
}

QString EditProfilePageState::rotationSubtitle() const
{
    // While cooling down the remaining time is shown; otherwise the last rotation, with a dash
    // when the creation time is 0.
    if (const auto left = cooldownLeftMs(_prekeyCreateTime, nowMs()))
        return msg().nextRotationAvailableIn(cooldownText(*left));
    return msg().lastRotated(
        _prekeyCreateTime != 0 ? formatTimestamp(_prekeyCreateTime) : QStringLiteral("—"));
}

bool EditProfilePageState::isShown() const
{
    // False before the page is set and once it is unmounted.
    return _page && Navigation::isMounted(_page);
}

// --- the prekey ---

void EditProfilePageState::start()
{
    if (_started)
        return;
    _started = true;
    loadPrekeyInfo();
}

void EditProfilePageState::applyPrekey(const Json &record)
{
    _prekeyPublicKey = profileText(record, "public_key_hex");
    const auto time = record.is_object() ? record.find("create_time") : record.end();
    _prekeyCreateTime = 0;
    // Integers are taken as they are, floating values are truncated, and anything else leaves 0,
    // which rotationSubtitle shows as a dash.
    if (time != record.end() && time->is_number_integer())
        _prekeyCreateTime = time->get<qint64>();
    else if (time != record.end() && time->is_number_float())
        _prekeyCreateTime = qint64(time->get<double>());
    emit prekeyChanged();
}

QCoro::Task<> EditProfilePageState::loadPrekeyInfo()
{
    QPointer self(this);
    const Json answer
        = co_await CoreApi::Account::prekeyInfo();
    if (!self)
        co_return;
    const RespData<Json> info = RespData<Json>::read(answer, RespConvert::json);
    // A failed read or a closed page keeps the old values, but prekeyLoaded is still emitted while
    // this object lives.
    if (info.isSuccess() && info.data && isShown())
        applyPrekey(*info.data);
    emit prekeyLoaded();
}

void EditProfilePageState::rotatePrekey()
{
    // Ignored while a rotation runs or the cooldown is still on.
    if (!_rotating && !rotationCoolingDown())
        runRotatePrekey();
}

QCoro::Task<> EditProfilePageState::runRotatePrekey()
{
    QPointer self(this);
    _rotating = true;
    emit busyChanged();
    const Json answer
        = co_await CoreApi::Account::rotatePrekey();
    const RespData<Json> rotated = RespData<Json>::read(answer, RespConvert::json);
    // The new identity is kept even when the screen has closed meanwhile: the core starts the
    // next time from the kept one, and without it the old pre-key would come back.
    SecureStorageResult kept;
    // kept stays default-constructed when nothing is saved; the failure branches below are reached
    // only when it reports ok.
    if (rotated.isSuccess() && rotated.data) {
        if (const QString identity = profileText(*rotated.data, "identity"); !identity.isEmpty())
            kept = co_await AuthService::saveIdentity(identity);
    }
    // Once the object or the page is gone, no toast is shown and rotationFinished is not emitted.
    if (!self || !isShown())
        co_return;
    _rotating = false;
    emit busyChanged();
    if (!kept.isOk()) {
        showErrorToast(_page, kept.errorText);
    } else if (!rotated.isSuccess() || !rotated.data) {
        static const QString tooSoon = QStringLiteral("too_soon:");
        QString message = rotated.message;
        // A message such as "too_soon:2h 5m" becomes an info toast with "2h 5m" put into the
        // waiting text; any other message is shown as an error.
        if (message.startsWith(tooSoon))
            showInfoToast(_page, msg().nextRotationAvailableIn(message.mid(tooSoon.size())));
        else
            showErrorToast(_page, message);
    } else {
        applyPrekey(*rotated.data);
        showSuccessToast(_page, msg().prekeyRotatedSuccessfully());
    }
    emit rotationFinished();
}

void EditProfilePageState::copyKey(const QString &key)
{
    // The public key goes on the clipboard plainly, with no clearing, and the toast shows even
    // when there is no clipboard.
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(key);
    showSuccessToast(_page, msg().publicKeyCopied());
}

// --- saving ---

void EditProfilePageState::save(const QString &nickname, const QString &bio, const QString &location)
{
    if (!canSave())
        return;
    runSave(nickname, bio, location);
}

QCoro::Task<> EditProfilePageState::runSave(QString nickname, QString bio, QString location)
{
    // Trimmed and cut to nicknameMaxUnits first, so a name of blanks ends up empty and is refused;
    // these checks run before the busy flag is set.
    const QString name = fittedAvatar(nickname.trimmed(), nicknameMaxUnits);
    if (name.isEmpty()) {
        showErrorToast(_page, msg().nicknameCannotBeEmpty());
        emit saveFinished();
        co_return;
    }
    if (!Global::currentUser) {
        showErrorToast(_page, msg().saveFailed(msg().notLoggedIn()));
        emit saveFinished();
        co_return;
    }
    QPointer self(this);
    _saving = true;
    emit busyChanged();

    User::Changes changes;
    changes.nickname = name;
    changes.info = fittedAvatar(bio.trimmed(), bioMaxUnits);
    changes.address = fittedAvatar(location.trimmed(), locationMaxUnits);
    // The profile is sent as the current user with the three fields replaced; Global changes only
    // after the core accepts it.
    const User updated = Global::currentUser->copyWith(changes);
    const CoreApi::Account::ProfileUpdate parameters {updated};
    const Json answer = co_await CoreApi::Account::updateMyProfile(parameters, 15);
    const RespData<Json> reply = RespData<Json>::read(answer, RespConvert::json);
    if (!reply.isSuccess()) {
        if (self && isShown())
            showErrorToast(_page, msg().saveFailed(reply.message));
    } else {
        // Applied even when the page closed meanwhile, so the app matches what the core stored.
        Global::setCurrentUser(updated);
        emitGlobalEvent(GlobalEventType::uiProfileUpdate);
        if (self && isShown()) {
            showSuccessToast(_page, msg().profileUpdated());
            Navigation::popPage(_page);
        }
    }
    // The busy flag and saveFinished are skipped only when this object is gone.
    if (!self)
        co_return;
    _saving = false;
    emit busyChanged();
    emit saveFinished();
}

// --- the avatar ---

void EditProfilePageState::pickAvatar()
{
    if (canPickAvatar())
        emit avatarPickerRequested();
}

void EditProfilePageState::uploadAvatar(const QUrl &file)
{
    // Only local files can be prepared; other URLs are dropped without a message.
    if (!canPickAvatar() || !file.isLocalFile())
        return;
    runUploadAvatar(file.toLocalFile());
}

QString EditProfilePageState::preparedAvatar(const QString &path, QString *errorText)
{
    // Made on the first upload and kept for the object's life, so every prepared file lands in the
    // same temporary folder.
    if (!_avatarDir)
        _avatarDir = std::make_unique<QTemporaryDir>();
    // An empty path means failure, with the reason in errorText.
    return preparedAvatarFile(
        path, *_avatarDir, QStringLiteral("avatar"), avatarMaxSide, avatarQuality, errorText);
}

QCoro::Task<> EditProfilePageState::runUploadAvatar(QString path)
{
    QPointer self(this);
    QString error;
    // Preparing runs before the busy flag is set, so a failed preparation only shows a toast and
    // emits avatarFinished.
    const QString prepared = preparedAvatar(path, &error);
    if (prepared.isEmpty()) {
        showErrorToast(_page, msg().avatarUploadFailed(error));
        emit avatarFinished();
        co_return;
    }
    _uploadingAvatar = true;
    emit busyChanged();

    const CoreApi::Media::AvatarUpload parameters {prepared};

    const Json answer = co_await CoreApi::Media::uploadAvatar(parameters, 30);
    const RespData<Json> uploaded = RespData<Json>::read(answer, RespConvert::json);
    // The prepared copy is removed whatever the upload's outcome.
    QFile::remove(prepared);
    if (!uploaded.isSuccess() || !uploaded.data) {
        if (self && isShown())
            showErrorToast(_page, msg().avatarUploadFailed(uploaded.message));
    } else if (const QString cdnUrl = profileText(*uploaded.data, "cdn_url");
               !cdnUrl.isEmpty() && Global::currentUser) {
        // Reached only with a non-empty cdn_url and a signed-in user; otherwise no toast is shown
        // and only the busy state is reset.
        User::Changes changes;
        changes.avatarUrl = cdnUrl;
        changes.updateTime = nowMs();
        const User updated = Global::currentUser->copyWith(changes);
        const CoreApi::Account::ProfileUpdate parameters {updated};
        const Json saved = co_await CoreApi::Account::updateMyProfile(parameters, 15);
        const RespData<Json> reply = RespData<Json>::read(saved, RespConvert::json);
        // A refused profile keeps the old avatar everywhere.
        if (!reply.isSuccess()) {
            if (self && isShown())
                showErrorToast(_page, msg().avatarUploadFailed(reply.message));
        } else {
            Global::setCurrentUser(updated);
            emitGlobalEvent(GlobalEventType::uiProfileUpdate);
            if (self) {
                // Emitted whenever this object lives, even when the page is no longer shown.
                emit profileChanged();
                if (isShown())
                    showSuccessToast(_page, msg().avatarUpdatedSuccessfully());
            }
        }
    }
    if (!self)
        co_return;
    _uploadingAvatar = false;
    emit busyChanged();
    emit avatarFinished();
}
