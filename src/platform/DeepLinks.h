#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The service for links that open the application ("quillMere://join?..."):
// the link the program was started with, and the links that later starts hand
// over to the running instance. One instance for the process; the root's
// router (shell/HomeRouter) decides when a link opens its screen.
class DeepLinks : public QObject
{
    Q_OBJECT
public:
    static DeepLinks &instance();

    // The scheme, compared without regard to case.
    static constexpr const char *scheme = "quillmere";

    // Whether the link has the application's scheme (any case).
    static bool hasAppScheme(const QString &link);
    // Whether the link is a join link: the application's scheme and the host "join".
    static bool isJoinLink(const QString &link);
    // The arguments that are links with the application's scheme, in order
    // (the program's own path, options and other text are left out).
    static QStringList linksFromArguments(const QStringList &arguments);

    // The link that launched the application, "" when none.
    void setInitialLink(const QString &link);
    QString initialLink() const { return _initialLink; }
    // The launch link, once: a second call gives "".
    QString takeInitialLink();

    // Publishes a link that arrived while the application runs.
    void deliver(const QString &link);

signals:
    void linkReceived(const QString &link);

private:
    DeepLinks() = default;
    QString _initialLink;
};
