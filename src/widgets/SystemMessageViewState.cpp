/*
 * Turns a system message payload into pieces of text and argument links in the current language,
 * and acts on taps on those links. render fills the template's {n} markers with the payload's
 * arguments or falls back to the payload's plain text. rebuild stores the result and runs on every
 * payload change and language change. markup turns the pieces into styled text with "arg:n" links,
 * which tapLink maps back to an argument of the current payload.
 */
#include "SystemMessageViewState.h"
#include "common/FixedTexts.h"

#include "gen_l10n/L10n.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcSystemMessage, "quillmere.systemmessage")

QString localizedSystemTemplate(const AppLocalizations &l10n, const QString &key)
{
    // A key with no template comes back unchanged, which render uses to detect a missing template.
    return l10n.systemTemplate(key).value_or(key);
}

SystemMessageViewState::SystemMessageViewState(QObject *parent) : QObject(parent)
{
    // Connected before the first rebuild, so a later language switch renders again.
    connect(&L10n::instance(), &L10n::languageChanged, this, &SystemMessageViewState::rebuild);
    rebuild();
}

void SystemMessageViewState::setView(QQuickItem *view)
{
    if (_view == view)
        return;
    _view = view;
    emit viewChanged();
}

void SystemMessageViewState::setPayloadValue(const QVariant &value)
{
    setPayload(value.value<SystemMessagePayload>());
}

void SystemMessageViewState::setPayload(const SystemMessagePayload &payload)
{
    _payload = payload;
    rebuild();
}

void SystemMessageViewState::rebuild()
{
    _pieces = render(_payload, L10n::instance().tr(), &_plainFallback);
    emit changed();
}

QList<SystemMessagePiece> SystemMessageViewState::render(
    const SystemMessagePayload &payload, const AppLocalizations &l10n, bool *plainFallback)
{
    const QString templ = localizedSystemTemplate(l10n, payload.l10nKey);
    // The fallback needs both a missing template and a plain text; with an empty plain text the
    // key itself is parsed as the template.
    if (templ == payload.l10nKey && !payload.plainText.isEmpty()) {
        *plainFallback = true;
        return {{payload.plainText, -1}};
    }
    *plainFallback = false;
    static const QRegularExpression marker(QStringLiteral("\\{(\\d+)\\}"));
    // Example: template "{0} added {1}" with user arguments A and B gives ("A",0), (" added ",-1),
    // ("B",1).
    QList<SystemMessagePiece> out;
    qsizetype pos = 0;
    auto it = marker.globalMatch(templ);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > pos)
            out.append({templ.mid(pos, m.capturedStart() - pos), -1});
        // pos moves past the marker even when the marker is dropped below, so a dropped marker
        // leaves no text behind.
        pos = m.capturedEnd();
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        // A marker without its argument, or too long to be an index, disappears.
        if (!ok || n >= payload.args.size())
            continue;
        const SystemElementEntity &arg = payload.args.at(n);
        // Arguments are names and texts of others: shown as written.
        out.append({shownName(arg.text), arg.type == QLatin1String("text") ? -1 : n});
    }
    // Text after the last marker, or the whole template when it has none.
    if (pos < templ.size())
        out.append({templ.mid(pos), -1});
    return out;
}

QString SystemMessageViewState::plainLine(const SystemMessagePayload &payload, const AppLocalizations &l10n)
{
    bool fallback = false;
    const QList<SystemMessagePiece> pieces = render(payload, l10n, &fallback);
    if (fallback)
        return shownName(payload.plainText);
    QString out;
    for (const SystemMessagePiece &p : pieces)
        out += p.text;
    return out;
}

QString SystemMessageViewState::shownToastText(const QString &content)
{
    QStringList lines = content.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = shownName(line);
    return lines.join(QLatin1Char('\n'));
}

QString SystemMessageViewState::markup() const
{
    QString out;
    for (const SystemMessagePiece &p : _pieces) {
        // Argument texts come from other users: always escaped.
        const QString text = p.text.toHtmlEscaped();
        if (p.argIndex < 0)
            out += text;
        else
            out += QStringLiteral("<a href=\"arg:%1\"><b><font color=\"#1E88E5\">%2</font></b></a>")
                       .arg(p.argIndex)
                       .arg(text);
    }
    return out;
}

QString SystemMessageViewState::tapLink(const QString &link)
{
    if (!link.startsWith(QLatin1String("arg:")))
        return QString();
    bool ok = false;
    // Example: "arg:3" gives 3; "arg:x" fails to parse and does nothing.
    const int index = link.mid(4).toInt(&ok);
    return ok ? tapArgument(index) : QString();
}

QString SystemMessageViewState::tapArgument(int index)
{
    // The index is checked against the current payload's arguments; one out of range does nothing.
    if (index < 0 || index >= _payload.args.size())
        return QString();
    const SystemElementEntity &arg = _payload.args.at(index);
    if (arg.type == QLatin1String("user")) {
        const QString userId = arg.meta ? arg.meta->userIdOrEmpty() : QString();
        // A user argument without a user id in its meta does nothing and answers "".
        if (userId.isEmpty())
            return QString();
        PageSpec spec;
        spec.component = QString::fromLatin1(PageName::UserDetailPage);
        spec.properties = {{QStringLiteral("userId"), userId}, {QStringLiteral("name"), arg.text}};
        // Pushed on the view last set, with the user id and the name as given.
        Navigation::pushPage(_view, spec);
        return QStringLiteral("user");
    }
    if (arg.type == QLatin1String("link")) {
        // A link only logs its address here; nothing is opened.
        qCDebug(lcSystemMessage).noquote() << QStringLiteral("開啟鏈接: ") + arg.urlOrEmpty();
        return QStringLiteral("link");
    }
    if (arg.type == QLatin1String("toast")) {
        if (!arg.meta || !arg.meta->toast)
            return QString();
        const ToastMeta &toast = *arg.meta->toast;
        // The title key goes through the same template lookup, so an unknown key is shown as the
        // key itself.
        const QString title = toast.titleL10nKey
            ? localizedSystemTemplate(L10n::instance().tr(), *toast.titleL10nKey)
            : FixedTexts::noticeTitle();
        emit toastDialogRequested(title, shownToastText(toast.contentTextOrEmpty()));
        return QStringLiteral("toast");
    }
    return QString();
}
