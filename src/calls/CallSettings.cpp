/*
 * Checks and stores the ICE settings of calls. serverError and addressError each turn one entry
 * into either an empty string or a reason, and both load and save run every trimmed entry through
 * them. load takes each list from its environment variable when that is set, else from the
 * key-value store, and drops any entry that fails with a warning. save refuses the whole write at
 * the first bad entry, then writes the servers before the addresses. If the addresses are refused
 * it writes the old servers back, so the store ends with both lists new or the servers as they
 * were.
 */
#include "calls/CallSettings.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcCallSettings, "quillmere.calls.settings", QtWarningMsg)

namespace {

// Keeps order and duplicates and drops only entries that are blank after trimming: {" a ", "", "
// ", "a"} gives {"a", "a"}.
QStringList trimmedEntries(const QStringList &entries)
{
    QStringList out;
    for (const QString &entry : entries)
        if (const QString t = entry.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

// An unset or empty variable gives an empty list. "a, ,b" splits into "a", " ", "b", and trimming
// leaves {"a", "b"}.
QStringList listFromEnv(const char *name)
{
    return trimmedEntries(qEnvironmentVariable(name).split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// Only the entries that pass the check; a dropped entry is named by its position, not its text.
QStringList checked(const QStringList &entries, QString (*error)(const QString &), const char *what)
{
    QStringList out;
    // The index counts positions in the list passed in, which load has already trimmed, so blank
    // entries are not counted.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (error(entries.at(i)).isEmpty())
            out.append(entries.at(i));
        else
            qCWarning(lcCallSettings) << "stored" << what << "entry" << i << "is not usable; left out";
    }
    return out;
}

} // namespace

// The checks run in a fixed order and the first failure is returned, so "ftp:user@h" is reported
// for its scheme, not for its credentials.
QString CallIceSettings::serverError(const QString &url)
{
    static const QRegularExpression form(QStringLiteral(
        "^(stuns?|turns?):(?://)?([^?#/@\\s]+)(?:\\?transport=(udp|tcp))?$"));
    const QString entry = url.trimmed();
    if (entry.isEmpty())
        return QStringLiteral("empty server entry");
    // The scheme is everything before the first colon. Without a colon the scheme is empty and
    // fails the next test.
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    const QString scheme = colon < 0 ? QString() : entry.left(colon);
    if (scheme != QLatin1String("stun") && scheme != QLatin1String("stuns")
        && scheme != QLatin1String("turn") && scheme != QLatin1String("turns"))
        return QStringLiteral("\"%1\": must start with stun:, stuns:, turn: or turns:").arg(entry);
    // This runs on the whole entry before the pattern does, so "turn:u:p@h:3478" gets this reason
    // instead of the generic form message.
    if (entry.contains(QLatin1Char('@')))
        return QStringLiteral("\"%1\": user names and passwords are not kept in settings").arg(entry);
    const auto match = form.match(entry);
    if (!match.hasMatch())
        return QStringLiteral("\"%1\": expected %2:host:port").arg(entry, scheme);
    // Group 3 is empty when no "?transport=" was written. Only turn and turns may carry one, so
    // "stun:h:3478?transport=udp" is refused.
    if (match.capturedLength(3) > 0 && scheme.startsWith(QLatin1String("stun")))
        return QStringLiteral("\"%1\": a STUN address takes no transport").arg(entry);
    // host, [v6 host] or either with ":port"
    const QString hostPort = match.captured(2);
    QString host = hostPort;
    QString port;
    // Bracketed IPv6: "[::1]:3478" gives host "::1" and port "3478". "[::1]" alone leaves the port
    // null, which is accepted as no port.
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QStringLiteral("\"%1\": unclosed [ in the host").arg(entry);
        host = hostPort.mid(1, close - 1);
        const QString rest = hostPort.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return QStringLiteral("\"%1\": expected %2:host:port").arg(entry, scheme);
            port = rest.mid(1);
        }
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return QStringLiteral("\"%1\": [%2] is no IPv6 address").arg(entry, host);
    } else {
        // One colon separates host and port, so "h:3478" gives "h" and "3478". More than one colon
        // means an unbracketed IPv6 address, which is refused.
        const qsizetype portColon = hostPort.lastIndexOf(QLatin1Char(':'));
        if (portColon >= 0) {
            if (hostPort.indexOf(QLatin1Char(':')) != portColon)
                return QStringLiteral("\"%1\": write an IPv6 host in [ ]").arg(entry);
            host = hostPort.left(portColon);
            port = hostPort.mid(portColon + 1);
        }
        static const QRegularExpression hostName(QStringLiteral(
            "^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
            "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
        if (!hostName.match(host).hasMatch())
            return QStringLiteral("\"%1\": \"%2\" is no host name").arg(entry, host);
    }
    // A null port means none was written, and that is accepted.
    if (port.isNull())
        return {};
    bool ok = false;
    const int number = port.toInt(&ok);
    // toInt would accept "+3478", so a leading plus is refused here. The range test refuses "0"
    // and "70000".
    if (!ok || number < 1 || number > 65535 || port.startsWith(QLatin1Char('+')))
        return QStringLiteral("\"%1\": the port must be 1 to 65535").arg(entry);
    return {};
}

// "fe80::1%eth0" is refused through its non-empty scopeId. Only addresses that read as IPv4 or
// IPv6 go on.
QString CallIceSettings::addressError(const QString &address)
{
    const QString entry = address.trimmed();
    if (entry.isEmpty())
        return QStringLiteral("empty address entry");
    QHostAddress parsed;
    if (!parsed.setAddress(entry) || !parsed.scopeId().isEmpty()
        || (parsed.protocol() != QAbstractSocket::IPv4Protocol
            && parsed.protocol() != QAbstractSocket::IPv6Protocol))
        return QStringLiteral("\"%1\": not an IPv4 or IPv6 address").arg(entry);
    // QHostAddress also reads "1" or "127.1" as IPv4; only the dotted quad is meant here.
    if (parsed.protocol() == QAbstractSocket::IPv4Protocol && entry.count(QLatin1Char('.')) != 3)
        return QStringLiteral("\"%1\": not an IPv4 or IPv6 address").arg(entry);
    return {};
}

// A variable that is set, even to an empty string, replaces its stored list completely; an empty
// value then gives an empty list. The two variables are read independently.
CallIceSettings CallIceSettings::load()
{
    CallIceSettings out;
    if (qEnvironmentVariableIsSet("QUILLMERE_CALL_ICE_SERVERS"))
        out.servers = listFromEnv("QUILLMERE_CALL_ICE_SERVERS");
    else
        out.servers = KVStorePublic::getCallIceServers();
    if (qEnvironmentVariableIsSet("QUILLMERE_CALL_ICE_ADDRESSES"))
        out.localAddresses = listFromEnv("QUILLMERE_CALL_ICE_ADDRESSES");
    else
        out.localAddresses = KVStorePublic::getCallIceAddresses();
    // The same checks apply to both sources, so a bad entry in an environment variable is dropped
    // just like a bad stored one.
    out.servers = checked(trimmedEntries(out.servers), &CallIceSettings::serverError, "ICE server");
    out.localAddresses
        = checked(trimmedEntries(out.localAddresses), &CallIceSettings::addressError, "ICE address");
    return out;
}

// Takes the settings by value so they live in the coroutine frame across the co_await suspensions
// below. Every entry is checked before anything is written.
QCoro::Task<QString> CallIceSettings::save(CallIceSettings settings)
{
    const QStringList servers = trimmedEntries(settings.servers);
    const QStringList addresses = trimmedEntries(settings.localAddresses);
    for (const QString &server : servers)
        if (const QString error = serverError(server); !error.isEmpty())
            co_return error;
    for (const QString &address : addresses)
        if (const QString error = addressError(address); !error.isEmpty())
            co_return error;
    // Read before any write, so the rollback below can restore exactly these servers.
    const QStringList previousServers = KVStorePublic::getCallIceServers();
    const KVResult first = co_await KVStorePublic::setCallIceServers(servers);
    // A non-zero code is a refusal. The addresses are then not attempted.
    if (first.code != 0)
        co_return QStringLiteral("the servers were not saved: %1").arg(first.message);
    const KVResult second = co_await KVStorePublic::setCallIceAddresses(addresses);
    // The result of the rollback write is not checked. The reason returned is the address failure.
    if (second.code != 0) {
        // Both or neither: the servers go back to what they were.
        co_await KVStorePublic::setCallIceServers(previousServers);
        co_return QStringLiteral("the addresses were not saved: %1").arg(second.message);
    }
    // A null string means success; callers test it with isEmpty.
    co_return QString();
}
