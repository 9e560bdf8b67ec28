#pragma once

#include "models/User.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// State of the profile editor: nickname, bio and location of the signed-in
// user, the avatar, and the account's two public keys with the manual prekey
// rotation. Saving sends the whole profile; Global::currentUser changes only
// after the core has accepted it. The avatar and the text fields are written
// one after the other, never at once, so that neither overwrites the other.
class EditProfilePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool hasUser READ hasUser CONSTANT)
    // The texts the fields start with.
    Q_PROPERTY(QString initialNickname READ initialNickname CONSTANT)
    Q_PROPERTY(QString initialBio READ initialBio CONSTANT)
    Q_PROPERTY(QString initialLocation READ initialLocation CONSTANT)
    Q_PROPERTY(int nicknameBudget READ nicknameBudget CONSTANT)
    Q_PROPERTY(int bioBudget READ bioBudget CONSTANT)
    Q_PROPERTY(int locationBudget READ locationBudget CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY profileChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)
    Q_PROPERTY(bool uploadingAvatar READ uploadingAvatar NOTIFY busyChanged)
    Q_PROPERTY(bool rotating READ rotating NOTIFY busyChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY busyChanged)
    Q_PROPERTY(bool canPickAvatar READ canPickAvatar NOTIFY busyChanged)
    Q_PROPERTY(QString prekeyPublicKey READ prekeyPublicKey NOTIFY prekeyChanged)
    Q_PROPERTY(qint64 prekeyCreateTime READ prekeyCreateTime NOTIFY prekeyChanged)
    // The rotation row, as of the moment it is read.
    Q_PROPERTY(bool rotationCoolingDown READ rotationCoolingDown NOTIFY prekeyChanged)
    Q_PROPERTY(QString rotationSubtitle READ rotationSubtitle NOTIFY prekeyChanged)
public:
    static constexpr int nicknameMaxUnits = 54;
    static constexpr int bioMaxUnits = 768;
    static constexpr int locationMaxUnits = 192;
    static constexpr qint64 rotationCooldownMs = 24LL * 60 * 60 * 1000;
    // The largest side of an avatar picture that is uploaded, and its JPEG quality.
    static constexpr int avatarMaxSide = 512;
    static constexpr int avatarQuality = 85;

    explicit EditProfilePageState(QObject *parent = nullptr);

    // Local "yyyy-MM-dd HH:mm".
    static QString formatTimestamp(qint64 ms);
    // The remaining cooldown of a prekey made at createTime, as of now; nullopt
    // when rotation is allowed.
    static std::optional<qint64> cooldownLeftMs(qint64 createTime, qint64 nowMs);
    // "3h 12m" for a remaining time.
    static QString cooldownText(qint64 leftMs);

    // Milliseconds since the epoch, on the client's clock.
    static qint64 nowMs();

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool hasUser() const { return _user.has_value(); }
    QString initialNickname() const { return _user ? _user->nickname : QString(); }
    QString initialBio() const { return _user ? _user->info : QString(); }
    QString initialLocation() const { return _user ? _user->address : QString(); }
    int nicknameBudget() const { return nicknameMaxUnits; }
    int bioBudget() const { return bioMaxUnits; }
    int locationBudget() const { return locationMaxUnits; }
    QString avatarUrl() const;
    QString userId() const;
    bool saving() const { return _saving; }
    bool uploadingAvatar() const { return _uploadingAvatar; }
    bool rotating() const { return _rotating; }
    bool canSave() const { return !_saving && !_uploadingAvatar; }
    bool canPickAvatar() const { return !_saving && !_uploadingAvatar; }
    // In upper case, as every screen shows a key's hexadecimal.
    QString prekeyPublicKey() const { return _prekeyPublicKey.toUpper(); }
    qint64 prekeyCreateTime() const { return _prekeyCreateTime; }
    bool rotationCoolingDown() const;
    QString rotationSubtitle() const;

    // Reads the prekey; the view calls it when it opens.
    Q_INVOKABLE void start();
    // Save with the fields' texts.
    Q_INVOKABLE void save(const QString &nickname, const QString &bio, const QString &location);
    // The avatar: asks the view for a picture file.
    Q_INVOKABLE void pickAvatar();
    // The chosen picture (a file: URL).
    Q_INVOKABLE void uploadAvatar(const QUrl &file);
    Q_INVOKABLE void rotatePrekey();
    // Puts a key on the clipboard unchanged (also when empty).
    Q_INVOKABLE void copyKey(const QString &key);

    QCoro::Task<> loadPrekeyInfo();
    QCoro::Task<> runSave(QString nickname, QString bio, QString location);
    QCoro::Task<> runUploadAvatar(QString path);
    QCoro::Task<> runRotatePrekey();

signals:
    void pageChanged();
    void profileChanged();
    void busyChanged();
    void prekeyChanged();
    void avatarPickerRequested();
    // An operation has finished, whatever its outcome (tests).
    void saveFinished();
    void avatarFinished();
    void rotationFinished();
    void prekeyLoaded();

private:
    bool isShown() const;
    void applyPrekey(const Json &record);
    // The picture scaled to fit the avatar size and written as JPEG into a
    // private folder; "" with errorText when it cannot be read or written.
    QString preparedAvatar(const QString &path, QString *errorText);

    QPointer<QQuickItem> _page;
    std::optional<User> _user;
    bool _saving = false;
    bool _uploadingAvatar = false;
    bool _rotating = false;
    bool _started = false;
    QString _prekeyPublicKey;
    qint64 _prekeyCreateTime = 0;
    std::unique_ptr<QTemporaryDir> _avatarDir;
};
