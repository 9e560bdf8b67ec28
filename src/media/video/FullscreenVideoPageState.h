#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QWindow>

#include <optional>
#include <QtQml/qqmlregistration.h>

// The full-screen player's state: the ".mp4" link of the asset that the player plays (nothing
// when no file is there: the page keeps its ring), the save into Downloads and the time texts.
class FullscreenVideoPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString assetFileId READ assetFileId WRITE setAssetFileId NOTIFY changed)
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The file to play, empty until there is one.
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    // The window was made full screen by this player (F, F11, a double click).
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged)

public:
    using QObject::QObject;
    // A window the player made full screen gets its former state back.
    ~FullscreenVideoPageState() override;

    QString assetFileId() const { return _assetFileId; }
    void setAssetFileId(const QString &id);
    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QUrl source() const { return _source; }
    bool fullScreen() const { return _windowBefore.has_value(); }

    // The options entry: a copy in Downloads; the sheet (menu) closes once it is saved.
    Q_INVOKABLE void saveVideo(QQuickItem *sheet);
    // "m:ss" (or "h:mm:ss") of a position in milliseconds.
    Q_INVOKABLE static QString timeText(qint64 ms);
    Q_INVOKABLE void close();
    // Full screen on and off for the page's window.
    Q_INVOKABLE void toggleFullScreen();
    // Escape: leaves full screen first, else closes the player.
    Q_INVOKABLE void handleEscape();

signals:
    void changed();
    void pageChanged();
    void fullScreenChanged();

private:
    QString _assetFileId;
    QPointer<QQuickItem> _page;
    QUrl _source;
    QPointer<QWindow> _window;
    std::optional<QWindow::Visibility> _windowBefore;
    void restoreWindow();
};
