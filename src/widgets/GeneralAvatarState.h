#pragma once

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The identity colour of an identifier: one-at-a-time hash of its UTF-16 units
// cut to 30 bits (0 becomes 1), hue = hash mod 360, saturation 0.6, lightness 0.5.
quint32 avatarHash(const QString &identifier);
QColor avatarColorFor(const QString &identifier);
// The first grapheme cluster of the name in upper case; "?" for an empty name.
QString avatarInitial(const QString &name);
// Whether an avatar address may be fetched from the network (absolute http or https).
bool isFetchableAvatarUrl(const QString &url);

// Tells the avatars on screen that the core has kept a copy of a picture.
class AvatarDownloads : public QObject
{
    Q_OBJECT
public:
    static AvatarDownloads &instance();
signals:
    void downloaded(const QString &url);
};

// What an avatar shows, decided again whenever its address changes: the copy the core keeps,
// else the initial on the identity colour while the core is asked for a copy. The address
// itself is never loaded: what it names comes only through the core, within its limits.
class GeneralAvatarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY sourceChanged)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identityChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY identityChanged)
    Q_PROPERTY(QColor color READ color NOTIFY identityChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY identityChanged)
    // file: URL of the core's copy, or empty.
    Q_PROPERTY(QUrl localSource READ localSource NOTIFY sourceChanged)
    // Its path, or empty.
    Q_PROPERTY(QString localPath READ localPath NOTIFY sourceChanged)
    // Whether the default tap opens the picture (a non-empty address).
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY sourceChanged)
public:
    explicit GeneralAvatarState(QObject *parent = nullptr);

    QString avatarUrl() const { return _avatarUrl; }
    void setAvatarUrl(const QString &url);
    QString identifier() const { return _identifier; }
    void setIdentifier(const QString &id);
    QString name() const { return _name; }
    void setName(const QString &name);
    QColor color() const { return avatarColorFor(_identifier); }
    QString initial() const { return avatarInitial(_name); }
    QUrl localSource() const { return _localSource; }
    QString localPath() const { return _localSource.toLocalFile(); }
    bool hasPicture() const { return !_avatarUrl.isEmpty(); }

    // The default tap: opens the picture full screen (NetworkImageFullPage) and
    // answers true; an address that is not http(s) shows the error toast instead.
    Q_INVOKABLE bool openFullScreen(QQuickItem *caller) const;

    // Replaces the file-existence check (tests); nullptr restores QFileInfo.
    using FileCheck = std::function<bool(const QString &)>;
    static void setFileCheck(FileCheck check);
    // Download requests started so far (tests and diagnostics).
    static int downloadRequests();

signals:
    void sourceChanged();
    void identityChanged();

private:
    void resolve();
    // The copy the core keeps, when there is one now; false otherwise.
    bool useLocalCopy();

    QString _avatarUrl;
    QString _identifier;
    QString _name;
    QUrl _localSource;
};
