#pragma once

#include "common/GlobalEvent.h"
#include "models/ShownName.h"
#include "models/User.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

// State of the user detail screen: one user's profile, the relationship to
// them and the remark, with the actions on them.
class UserDetailPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY userChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY stateChanged)
    Q_PROPERTY(bool isSelf READ isSelf NOTIFY stateChanged)
    Q_PROPERTY(int relationshipStatus READ relationshipStatus NOTIFY stateChanged)
    Q_PROPERTY(QString remark READ remark NOTIFY stateChanged)
    Q_PROPERTY(MainAction mainAction READ mainAction NOTIFY stateChanged)
    Q_PROPERTY(bool showMenu READ showMenu NOTIFY stateChanged)
    Q_PROPERTY(bool canDeleteFriend READ canDeleteFriend NOTIFY stateChanged)
    Q_PROPERTY(bool canBlock READ canBlock NOTIFY stateChanged)
    Q_PROPERTY(bool canUnblock READ canUnblock NOTIFY stateChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY stateChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY stateChanged)
    Q_PROPERTY(QString shortId READ shortId NOTIFY userChanged)
    Q_PROPERTY(QString bio READ bio NOTIFY stateChanged)
    Q_PROPERTY(QString location READ location NOTIFY stateChanged)
    Q_PROPERTY(QString registrationDate READ registrationDate NOTIFY stateChanged)
    Q_PROPERTY(QString identityKey READ identityKey NOTIFY stateChanged)
    Q_PROPERTY(QString prekeyHex READ prekeyHex NOTIFY stateChanged)
    // The texts of the dialogs the view opens on request.
    Q_PROPERTY(QString deleteConfirmationText READ deleteConfirmationText NOTIFY stateChanged)
public:
    // RequestSent: a request went out from this screen and the user is no friend yet.
    enum class MainAction { EditProfile, SendMessage, Blocked, SendFriendRequest, RequestSent };
    Q_ENUM(MainAction)

    explicit UserDetailPageState(QObject *parent = nullptr);

    static QString keyHex(const QString &key);
    static QString formatRegistrationDate(qint64 time);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString userId() const { return _userId; }
    void setUserId(const QString &id);
    QString name() const { return _name; }
    void setName(const QString &name);
    bool loading() const { return _loading; }
    QString errorText() const { return _errorText.value_or(QString()); }
    bool hasError() const { return _errorText.has_value(); }
    bool hasProfile() const { return _profile.has_value(); }
    const std::optional<User> &profile() const { return _profile; }
    bool isSelf() const;
    int relationshipStatus() const { return _status; }
    QString remark() const { return _remark; }
    MainAction mainAction() const;
    bool showMenu() const { return hasProfile() && !isSelf(); }
    bool canDeleteFriend() const { return _status == 1; }
    bool canBlock() const { return _status != 2; }
    bool canUnblock() const { return _status == 2; }
    // As written, whatever direction controls it holds.
    QString nickname() const { return _profile ? shownName(_profile->nickname) : QString(); }
    QString avatarUrl() const { return _profile ? _profile->avatarUrl : QString(); }
    QString shortId() const;
    QString bio() const { return _profile ? _profile->info : QString(); }
    QString location() const { return _profile ? _profile->address : QString(); }
    QString registrationDate() const
    {
        return _profile ? formatRegistrationDate(_profile->createTime) : QString();
    }
    QString identityKey() const { return _profile ? _profile->userId : QString(); }
    QString prekeyHex() const { return _profile ? keyHex(_profile->prekeyPublicKey) : QString(); }
    QString deleteConfirmationText() const;

    // Loads and subscribes; the view calls it once it has set the user.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    // The main button: edits one's own profile, opens the chat with a friend,
    // asks for a friend request to anyone else; nothing for a blocked user.
    Q_INVOKABLE void activateMainAction();
    // The friend request: asks the view for the text, then sends it.
    Q_INVOKABLE void sendRequest();
    // The dialog's answer: send false for Cancel or a dismissed dialog.
    Q_INVOKABLE void answerFriendRequest(bool send, const QString &text);
    Q_INVOKABLE void changeRelationship(int status);
    Q_INVOKABLE void confirmDeleteFriend();
    Q_INVOKABLE void answerDeleteConfirmation(bool confirmed);
    Q_INVOKABLE void editRemark();
    Q_INVOKABLE void saveRemark(const QString &text);
    Q_INVOKABLE void openQr();
    Q_INVOKABLE void shareContact();
    Q_INVOKABLE void copyKey(const QString &text);

signals:
    void pageChanged();
    void userChanged();
    void stateChanged();
    // The view opens the friend request dialog filled with the text.
    void friendRequestDialogRequested(const QString &prefill);
    void deleteConfirmationRequested();
    // The view opens the remark dialog filled with the current remark.
    void remarkDialogRequested(const QString &current);
    // A load, request or change finished (tests).
    void loadFinished();
    void actionFinished();

private:
    void openChat();
    void openEditProfile();
    QCoro::Task<> runLoad();
    QCoro::Task<> runRequest(QString message);
    QCoro::Task<> runChange(int status);
    QCoro::Task<> runEditProfile();

    QPointer<QQuickItem> _page;
    QString _userId;
    QString _name;
    bool _loading = true;
    std::optional<User> _profile;
    std::optional<QString> _errorText;
    int _status = 0;
    QString _remark;
    // Only the newest load's answers are applied.
    quint64 _loadSeq = 0;
    bool _requestRunning = false;
    bool _requestSent = false;
    bool _started = false;
    GlobalEventSubscription _subscription;
};
