#pragma once

#include "models/SystemMessagePayload.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AppLocalizations;

// One piece of a rendered system message: plain text, or argument argIndex.
struct SystemMessagePiece
{
    QString text;
    int argIndex = -1; // -1 for plain text and "text" arguments
    bool operator==(const SystemMessagePiece &) const = default;
};

// The template of key in the given language, or key itself when it is not a
// system-message template.
QString localizedSystemTemplate(const AppLocalizations &l10n, const QString &key);

// Renders a system message payload in the current language with tappable
// arguments. Rebuilt on every payload or language change.
class SystemMessageViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    // A SystemMessagePayload value.
    Q_PROPERTY(QVariant payload READ payloadValue WRITE setPayloadValue NOTIFY changed)
    // The pieces as styled text; arguments are links "arg:<n>".
    Q_PROPERTY(QString markup READ markup NOTIFY changed)
    // The plain-text fallback is aligned to the start, templates are centred.
    Q_PROPERTY(bool plainFallback READ plainFallback NOTIFY changed)
public:
    explicit SystemMessageViewState(QObject *parent = nullptr);

    QQuickItem *view() const { return _view; }
    void setView(QQuickItem *view);
    QVariant payloadValue() const { return QVariant::fromValue(_payload); }
    void setPayloadValue(const QVariant &value);
    void setPayload(const SystemMessagePayload &payload);
    bool plainFallback() const { return _plainFallback; }
    const QList<SystemMessagePiece> &pieces() const { return _pieces; }
    QString markup() const;

    Q_INVOKABLE QString tapLink(const QString &link);

    static QList<SystemMessagePiece> render(
        const SystemMessagePayload &payload, const AppLocalizations &l10n, bool *plainFallback);
    // The line as one plain text (a list's preview, a notification): the pieces' texts; a
    // line without a template here is its plain text under the shown-name rule, since the
    // only text of others a line holds is their names.
    static QString plainLine(const SystemMessagePayload &payload, const AppLocalizations &l10n);
    // The text of a toast argument's dialog, one name a line (the removed members): each line
    // as the user is shown a name.
    static QString shownToastText(const QString &content);

signals:
    void viewChanged();
    void changed();
    void toastDialogRequested(const QString &title, const QString &content);

private:
    // Runs the action of argument index; answers what it did: "user",
    // "toast", "link" or "" (nothing).
    QString tapArgument(int index);
    void rebuild();

    QPointer<QQuickItem> _view;
    SystemMessagePayload _payload;
    QList<SystemMessagePiece> _pieces;
    bool _plainFallback = false;
};
