/*
 * Tracks the core's connection state, last error and server node for the connection pill. The
 * state is polled through CoreApi when created and on each application resume. It is also pushed
 * by wsConnectStatus events, whose JSON text is parsed here. Both paths end in setState, which
 * emits statusChanged only when the status differs, and detailsChanged when any of the three
 * fields differs. Static lookups turn a status number into the label, colour and icon, falling
 * back for unrecognised values.
 */
#include "shell/ConnectionStatusState.h"

#include "libso/Handler.h"
#include "libso/RespData.h"
#include "libso/api/System.h"
#include "services/AppLifecycle.h"
#include "theme/Icons.h"

#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcConnectionStatus, "quillmere.connectionstatus", QtWarningMsg)

namespace {

// Any value outside int stands for an unknown state.
constexpr int unknownStatus = -1;

int statusFromInteger(const Json &v)
{
    // Unsigned numbers are compared as quint64, so a large value such as 3000000000 yields
    // unknownStatus, which no Status case matches.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        return u <= quint64(std::numeric_limits<int>::max()) ? int(u) : unknownStatus;
    }
    const auto i = v.get<qint64>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        return unknownStatus;
    return int(i);
}

int statusData(const Json &v)
{
    // A non-integer answer is rejected by throwing rather than being mapped to a status.
    if (!v.is_number_integer())
        throw RecordError("the connection status is not an integer");
    return statusFromInteger(v);
}

} // namespace

ConnectionStatusState::ConnectionStatusState(QObject *parent) : QObject(parent)
{
    connect(
        &AppLifecycle::instance(), &AppLifecycle::resumed, this, &ConnectionStatusState::refresh);
    refresh();
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::wsConnectStatus>(
            [this](const GlobalEvent &e) { onStatusEvent(e.data); })});
}

QString ConnectionStatusState::labelFor(int status)
{
    switch (status) {
    case Ready:
        return QStringLiteral("Ready");
    case Connecting:
        return QStringLiteral("Connecting");
    case Connected:
        return QStringLiteral("Connected");
    case Failed:
        return QStringLiteral("Failed");
    case Closed:
        return QStringLiteral("Closed");
    case LocalDataFault:
        return QStringLiteral("Storage");
    default:
        return QStringLiteral("Unknown");
    }
}

QColor ConnectionStatusState::colorFor(int status)
{
    switch (status) {
    case Connecting:
        return QColor::fromRgba(0xFFFF9800); // orange
    case Connected:
        return QColor::fromRgba(0xFF10B981);
    case Failed:
    case LocalDataFault:
        return QColor::fromRgba(0xFFF44336); // red
    default:
        return QColor::fromRgba(0xFF9E9E9E); // grey
    }
}

QString ConnectionStatusState::iconFor(int status)
{
    switch (status) {
    case Ready:
    case Closed:
        return Icons::urlOf(QStringLiteral("cloud_outline"));
    case Connecting:
        return QString();
    case Connected:
        return Icons::urlOf(QStringLiteral("cloud_done"));
    case Failed:
        return Icons::urlOf(QStringLiteral("cloud_off"));
    case LocalDataFault:
        return Icons::urlOf(QStringLiteral("storage_fault"));
    default:
        return Icons::urlOf(QStringLiteral("help_outline"));
    }
}

QString ConnectionStatusState::tooltip() const
{
    // errorText already carries its ": " prefix, so Failed with ": timeout" and node "n1" gives
    // "Failed : timeout", then "n1" on a second line.
    QString text = label() + QLatin1Char(' ') + _errorText;
    if (!_node.isEmpty())
        text += QLatin1Char('\n') + _node;
    return text;
}

void ConnectionStatusState::refresh()
{
    try {
        const auto r = CoreApi::System::connectionStatus(statusData);
        if (r.isSuccess())
            setState(r.data.value_or(Ready), _errorText, _node);
    } catch (const std::exception &e) {
        qCDebug(lcConnectionStatus) << "ws.getConnectionStatus:" << e.what();
    }
    try {
        const auto r = CoreApi::System::connectedNode();
        if (r.isSuccess())
            setState(_status, _errorText, r.data.value_or(QString()));
    } catch (const std::exception &e) {
        qCDebug(lcConnectionStatus) << "ws.getConnectedNode:" << e.what();
    }
}

bool ConnectionStatusState::applyStatusEvent(const QString &text)
{
    // Parsing with exceptions disabled yields a discarded value for malformed text instead of
    // throwing.
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return false;

    // A missing or null status means Ready, not the previous status. A missing errMsg clears the
    // error, while a missing node keeps the current one.
    int status = Ready;
    if (const auto it = j.find("status"); it != j.end() && !it->is_null()) {
        if (!it->is_number_integer())
            return false;
        status = statusFromInteger(*it);
    }
    QString message;
    if (const auto it = j.find("errMsg"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return false;
        message = QString::fromStdString(it->get<std::string>());
    }
    QString node = _node;
    if (const auto it = j.find("node"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return false;
        node = QString::fromStdString(it->get<std::string>());
    }
    // A message "timeout" becomes ": timeout", the form the tooltip expects; an empty message
    // clears errorText.
    setState(status, message.isEmpty() ? QString() : QStringLiteral(": ") + message, node);
    return true;
}

void ConnectionStatusState::onStatusEvent(const QVariant &data)
{
    // Only a QString payload is parsed. Any other type, or text rejected by applyStatusEvent, is
    // logged at debug level and leaves the state unchanged.
    if (data.metaType() != QMetaType::fromType<QString>() || !applyStatusEvent(data.toString()))
        qCDebug(lcConnectionStatus) << "wsConnectStatus payload ignored";
}

void ConnectionStatusState::setState(int status, const QString &errorText, const QString &node)
{
    const bool statusChange = status != _status;
    // A status change also counts as a details change, because the tooltip starts with the label
    // yet notifies only through detailsChanged.
    const bool detailsChange = statusChange || errorText != _errorText || node != _node;
    _status = status;
    _errorText = errorText;
    _node = node;
    if (statusChange)
        emit statusChanged();
    if (detailsChange)
        emit detailsChanged();
}
