/*
 * Backs the debug screen. reload reads the core's debug-route answer synchronously, falling back
 * to "N/A" and empty values when the call throws or the answer has another shape. It then clears
 * the LAN rows and queues gatherLanAddresses on the event loop. The password is masked in
 * passwordText and replaced inside route urls. Compaction and the ICE save are coroutines that set
 * a busy flag, check a QPointer after each await and report through toasts and test signals.
 */
#include "settings/DebugPageState.h"

#include "calls/CallSettings.h"
#include "libso/Handler.h"
#include "libso/KVStore.h"
#include "libso/api/System.h"
#include "platform/UrlOpener.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QVariantMap>

namespace {

// One function-local static is shared by every instance; while it is empty, the platform's
// interface list is used.
DebugPageState::InterfaceSource &sourceOverride()
{
    static DebugPageState::InterfaceSource source;
    return source;
}

// A missing key or a non-string value yields the fallback; an empty string value is returned as it
// is.
QString debugText(const Json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

DebugPageState::DebugPageState(QObject *parent) : QObject(parent)
{
    reload();
    // The ICE lists are read here and after a successful save only; reload does not touch them.
    _iceServers = KVStorePublic::getCallIceServers();
    _iceAddresses = KVStorePublic::getCallIceAddresses();
}

void DebugPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void DebugPageState::setPasswordRevealed(bool on)
{
    if (_revealed == on)
        return;
    _revealed = on;
    emit passwordRevealedChanged();
    emit passwordTextChanged();
}

QString DebugPageState::passwordText() const
{
    // The masked form keeps the length: a six-character password shows six mask characters.
    return _revealed ? _password : QString(_password.size(), maskCharacter);
}

QVariantList DebugPageState::routes() const
{
    QVariantList out;
    // Route urls use a fixed eight-character mask instead, and every occurrence of the password in
    // the url is replaced.
    const QString mask(8, maskCharacter);
    for (const Route &r : _routes) {
        QString shown = r.url;
        if (!_password.isEmpty())
            shown.replace(_password, mask);
        out << QVariantMap {{QStringLiteral("name"), r.name}, {QStringLiteral("url"), shown}};
    }
    return out;
}

QString DebugPageState::portOf(const QString &address)
{
    // The last colon is used, so "host:8080" gives "8080"; text without a colon, such as "N/A",
    // comes back whole.
    const qsizetype colon = address.lastIndexOf(u':');
    return colon < 0 ? address : address.mid(colon + 1);
}

void DebugPageState::setInterfaceSource(InterfaceSource source)
{
    sourceOverride() = std::move(source);
}

void DebugPageState::reload()
{
    Json data = Json::object();
    try {
        const Json answer = CoreApi::System::debugRoutes();
        if (answer.is_object()) {
            const auto it = answer.find("data");
            if (it != answer.end() && it->is_object())
                data = *it;
        }
    } catch (const std::exception &) {
        // Shown as a server that is not available.
    }
    _address = debugText(data, "address", QStringLiteral("N/A"));
    const QString password = debugText(data, "password", QString());
    _routes.clear();
    if (const auto it = data.find("routes"); it != data.end() && it->is_array()) {
        for (const Json &r : *it) {
            if (!r.is_object())
                continue;
            const auto url = r.find("url");
            // hasUrl keeps whether a url string was really present, since debugText turns a
            // missing url into an empty one.
            _routes << Route {debugText(r, "name", QString()), debugText(r, "url", QString()),
                              url != r.end() && url->is_string()};
        }
    }
    // passwordTextChanged fires only when the password differs, while infoChanged fires on every
    // reload.
    if (password != _password) {
        _password = password;
        emit passwordTextChanged();
    }
    emit infoChanged();

    // The interface listing waits until after this build.
    _lanRows.clear();
    emit lanRowsChanged();
    // Each reload bumps the generation, so a gather queued by an earlier reload finds a mismatch
    // and does nothing; only the latest one runs.
    const int generation = ++_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == _generation)
            gatherLanAddresses();
    });
}

void DebugPageState::gatherLanAddresses()
{
    const QList<NetworkInterfaces::Interface> nics =
        sourceOverride() ? sourceOverride()() : NetworkInterfaces::list();
    QStringList rows;
    // Every local address gets the core server's port: with port "8080", each row reads
    // "<address>:8080".
    const QString p = port();
    for (const QString &a : NetworkInterfaces::lanAddresses(nics))
        rows << a + u':' + p;
    _lanRows = rows;
    emit lanRowsChanged();
}

void DebugPageState::copy(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    showInfoToast(_page, QStringLiteral("Copied"));
}

void DebugPageState::copyPassword()
{
    copy(_password);
}

void DebugPageState::openRoute(int index)
{
    // Routes whose url was absent are refused even though their url reads as empty.
    if (index < 0 || index >= _routes.size() || !_routes.at(index).hasUrl)
        return;
    // Only web addresses are opened; anything else is ignored without a message.
    const QString url = _routes.at(index).url;
    if (UrlOpener::canOpen(url))
        UrlOpener::open(url);
}

void DebugPageState::compactKVStores()
{
    runCompaction();
}

QCoro::Task<> DebugPageState::runCompaction()
{
    QPointer<DebugPageState> self(this);
    _compacting = true;
    emit compactingChanged();
    // The account store is compacted before the public one, and the second runs even when the
    // first failed.
    const KVResult account = co_await KVStore::compact();
    const KVResult pub = co_await KVStorePublic::compact();
    if (!self)
        co_return;
    _compacting = false;
    emit compactingChanged();
    const bool ok = account.isSuccess() && pub.isSuccess();
    if (ok) {
        showInfoToast(_page, QStringLiteral("KVStore compacted"));
    } else {
        // When both fail, only the account store's error is reported.
        const KVResult &failed = account.isSuccess() ? pub : account;
        const QString which = account.isSuccess() ? QStringLiteral("public") : QStringLiteral("account");
        // An empty message falls back to the numeric code.
        const QString reason = failed.message.isEmpty() ? QString::number(failed.code) : failed.message;
        showErrorToast(_page, QStringLiteral("KVStore compact failed (%1): %2").arg(which, reason));
    }
    emit compactionFinished(ok);
}

// --- ICE settings of calls ---

QStringList DebugPageState::entriesOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

void DebugPageState::setCallSettingsError(const QString &error)
{
    if (_callSettingsError == error)
        return;
    _callSettingsError = error;
    emit callSettingsErrorChanged();
}

void DebugPageState::saveCallSettings(const QString &servers, const QString &addresses)
{
    // A save pressed while another is pending is dropped.
    if (_savingCallSettings)
        return;
    runCallSettingsSave(entriesOf(servers), entriesOf(addresses));
}

QCoro::Task<> DebugPageState::runCallSettingsSave(QStringList servers, QStringList addresses)
{
    QPointer<DebugPageState> self(this);
    _savingCallSettings = true;
    emit savingCallSettingsChanged();
    // Made before the co_await: GCC 12 destroys a temporary inside a co_await expression twice.
    const CallIceSettings settings {servers, addresses};
    const QString error = co_await CallIceSettings::save(settings);
    if (!self)
        co_return;
    _savingCallSettings = false;
    emit savingCallSettingsChanged();
    // The error is set, or cleared, before the lists are read back, so a refused save leaves the
    // shown lists as they were.
    setCallSettingsError(error);
    if (error.isEmpty()) {
        _iceServers = KVStorePublic::getCallIceServers();
        _iceAddresses = KVStorePublic::getCallIceAddresses();
        emit callSettingsChanged();
        showInfoToast(_page, QStringLiteral("Call settings saved"));
    }
    emit callSettingsSaveFinished(error.isEmpty());
}
