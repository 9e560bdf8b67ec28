#pragma once

#include "models/MessageContent.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The link preview above the composer: the first web address of the text is fetched through the
// core (CoreApi::Media::fetchLinkPreview) once the text has not changed for a pause; the user may close
// it; a send takes it along while its address is still in the text.
class LinkPreviewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    // {url, title, description, imageUrl, siteName}; empty without a preview.
    Q_PROPERTY(QVariantMap preview READ previewMap NOTIFY previewChanged)

public:
    static constexpr int defaultDebounceMs = 800;
    static constexpr int fetchTimeoutSeconds = 10;

    explicit LinkPreviewState(QObject *parent = nullptr);

    bool hasPreview() const { return _preview.has_value(); }
    QVariantMap previewMap() const;
    std::optional<LinkPreview> preview() const { return _preview; }

    // The first http(s) address in the text (case-insensitive scheme; it ends at white space,
    // angle or square brackets), or "".
    static QString firstUrlIn(const QString &text);

    // Run on every edit of the composer's text.
    Q_INVOKABLE void schedule(const QString &text);
    // The card's close button.
    Q_INVOKABLE void dismiss();
    // For a send of text: the preview when its address is in the text, then the state cleared.
    std::optional<LinkPreview> takeForSend(const QString &trimmedText);
    // Another conversation opens in the same screen: no preview, no fetch shown.
    void reset();

    void setDebounceMs(int ms) { _debounce.setInterval(ms); }

signals:
    void previewChanged();
    // A fetch ended (tests).
    void fetchFinished(const QString &url, bool shown);

private:
    QCoro::Task<> fetch(QString url);
    void setPreview(std::optional<LinkPreview> preview);

    QTimer _debounce;
    QString _pendingUrl;
    std::optional<LinkPreview> _preview;
    std::optional<QString> _lastPreviewUrl;
    bool _previewDismissed = false;
};
