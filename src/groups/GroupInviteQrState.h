#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The "Group QR Code" entry of a group's settings: the QR screen of the group's invite link
// when one still admits, else the request to create one (the settings' link sheet). From the
// QR screen the user may still ask for a new link.
class GroupInviteQrState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    // What the QR screen shows above the code: the group's name as the settings show it.
    Q_PROPERTY(QString title MEMBER _title NOTIFY inputChanged)
    Q_PROPERTY(QString avatarUrl MEMBER _avatarUrl NOTIFY inputChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // What the QR screen closes with when the user asks for a new link.
    static constexpr const char *newLinkResult = "newLink";

    explicit GroupInviteQrState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool busy() const { return _busy; }

    // The entry's tap.
    Q_INVOKABLE void open();

    // The QR screen's properties for a link, or nothing when its invitation is unreadable.
    static std::optional<QVariantMap> qrPageProperties(const QString &link, const QString &title,
        const QString &avatarUrl, const QString &localGroupId);

signals:
    void pageChanged();
    void inputChanged();
    void busyChanged();
    // No link admits (or none could be read): the user creates one.
    void createRequested();

private:
    QCoro::Task<> run();
    void setBusy(bool busy);

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QString _title;
    QString _avatarUrl;
    bool _busy = false;
};
