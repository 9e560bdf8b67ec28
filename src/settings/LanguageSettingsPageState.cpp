/*
 * Backs the language screen by pairing each option code with the label key at the same index and
 * keeping the code that carries the mark. A choice goes to a SettingWriter whose setter stores it
 * and, on success, raises uiLanguageUpdate. The writer's show callback moves the mark at once, and
 * moves it back if the store refuses. Its finished callback re-emits the outcome as
 * selectionFinished.
 */
#include "settings/LanguageSettingsPageState.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"

#include <QVariantMap>

namespace {

// "Follow System", then the languages in the order of the language screen.
const QStringList &labelKeys()
{
    // The leading entry here matches the empty code that optionCodes puts first, so both lists
    // stay index-aligned, and options() pairs them by index.
    static const QStringList keys = QStringList {QStringLiteral("languageFollowSystem")}
        + screenLanguageLabelKeys();
    return keys;
}

// The root applies a stored language to every screen, whether or not the
// language screen is still open.
QCoro::Task<KVResult> storeLanguage(QString code)
{
    // An empty code is stored as no language (nullopt), which is how following the system is kept.
    const KVResult r = co_await KVStorePublic::setLanguage(
        code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    if (r.isSuccess())
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    co_return r;
}

} // namespace

LanguageSettingsPageState::LanguageSettingsPageState(QObject *parent)
    : QObject(parent)
    , _selectedCode(KVStorePublic::getLanguage().value_or(QString()))
    , _writer(this, &storeLanguage, [this](const QString &code) { setSelectedCode(code); })
{
    _writer.setFinished([this](bool ok) { emit selectionFinished(ok); });
}

void LanguageSettingsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

const QStringList &LanguageSettingsPageState::optionCodes()
{
    static const QStringList codes = QStringList {QString()} + screenLanguageCodes();
    return codes;
}

QVariantList LanguageSettingsPageState::options() const
{
    QVariantList out;
    for (qsizetype i = 0; i < optionCodes().size(); ++i) {
        out << QVariantMap {{QStringLiteral("code"), optionCodes().at(i)},
                            {QStringLiteral("labelKey"), labelKeys().at(i)}};
    }
    return out;
}

void LanguageSettingsPageState::setSelectedCode(const QString &code)
{
    if (_selectedCode == code)
        return;
    _selectedCode = code;
    emit selectedCodeChanged();
}

void LanguageSettingsPageState::selectLanguage(const QString &code)
{
    // Choosing the row already marked writes nothing. The marked code is passed as the before
    // value, which the writer restores if the store refuses.
    if (code == _selectedCode)
        return;
    _writer.write(code, _selectedCode, _page);
}
