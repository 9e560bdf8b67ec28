#include "settings/LanguageSettingsPageState.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "ui/Toast.h"

#include <QVariantMap>

namespace {

const QStringList &labelKeys()
{
    static const QStringList keys {
        QStringLiteral("languageFollowSystem"),      QStringLiteral("languageEnglish"),
        QStringLiteral("languageSpanish"),           QStringLiteral("languageJapanese"),
        QStringLiteral("languageSimplifiedChinese"), QStringLiteral("languageTraditionalChinese"),
        QStringLiteral("languageKorean"),
    };
    return keys;
}

} // namespace

LanguageSettingsPageState::LanguageSettingsPageState(QObject *parent)
    : QObject(parent), _selectedCode(KVStorePublic::getLanguage().value_or(QString()))
{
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
    static const QStringList codes {
        QString(),           QStringLiteral("en"), QStringLiteral("es"),    QStringLiteral("ja"),
        QStringLiteral("zh"), QStringLiteral("zh_TW"), QStringLiteral("ko"),
    };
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
    if (code == _selectedCode)
        return;
    setSelectedCode(code);
    store(code);
}

QCoro::Task<> LanguageSettingsPageState::store(QString code)
{
    QPointer<LanguageSettingsPageState> self(this);
    const KVResult r = co_await KVStorePublic::setLanguage(
        code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    if (r.isSuccess()) {
        // The root applies it to every screen, whether or not this one is still open.
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    }
    if (!self)
        co_return;
    if (!r.isSuccess()) {
        const AppLocalizations &tr = L10n::instance().tr();
        showErrorToast(_page, tr.saveFailed(r.userText(tr.pleaseTryAgainLater())));
        // The language stays what the store holds; so does the mark.
        setSelectedCode(KVStorePublic::getLanguage().value_or(QString()));
    }
    emit selectionFinished(r.isSuccess());
}
