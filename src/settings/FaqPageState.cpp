/*
 * Holds a fixed table of FAQ entries, each a question key, an answer key and an icon name, plus
 * one expanded flag per entry. items turns the table into maps for the view, expanded mirrors the
 * flags as a list, and toggle flips one flag within range.
 */
#include "settings/FaqPageState.h"

#include <QVariantMap>

namespace {

struct Entry
{
    const char *question;
    const char *answer;
    const char *icon; // a symbol the view draws
};

// The table order is both the display order and the index used by isExpanded and toggle.
constexpr std::array<Entry, FaqPageState::itemCount> entries {{
    {"faqE2eeQuestion", "faqE2eeAnswer", "lock"},
    {"faqServerStoresQuestion", "faqServerStoresAnswer", "server"},
    {"faqLocalStorageQuestion", "faqLocalStorageAnswer", "storage"},
    {"faqNoPhoneQuestion", "faqNoPhoneAnswer", "noAccount"},
    {"faqRecoveryPhraseQuestion", "faqRecoveryPhraseAnswer", "key"},
    {"faqFilesQuestion", "faqFilesAnswer", "attachment"},
    {"faqLostDeviceQuestion", "faqLostDeviceAnswer", "phone"},
    {"faqSpamQuestion", "faqSpamAnswer", "shield"},
    {"faqCourtOrderQuestion", "faqCourtOrderAnswer", "gavel"},
    {"faqPfsQuestion", "faqPfsAnswer", "keyHorizontal"},
    {"faqServerDecryptQuestion", "faqServerDecryptAnswer", "eyeOff"},
    {"faqCheckmarksQuestion", "faqCheckmarksAnswer", "doneAll"},
}};

} // namespace

FaqPageState::FaqPageState(QObject *parent) : QObject(parent) {}

QVariantList FaqPageState::items() const
{
    QVariantList out;
    for (const Entry &e : entries) {
        // Keys are handed over as Latin-1 strings under fixed map names: questionKey, answerKey
        // and icon.
        out << QVariantMap {{QStringLiteral("questionKey"), QString::fromLatin1(e.question)},
                            {QStringLiteral("answerKey"), QString::fromLatin1(e.answer)},
                            {QStringLiteral("icon"), QString::fromLatin1(e.icon)}};
    }
    return out;
}

QVariantList FaqPageState::expanded() const
{
    QVariantList out;
    for (bool e : _expanded)
        out << e;
    return out;
}

bool FaqPageState::isExpanded(int index) const
{
    // An index out of range reads as collapsed instead of indexing past _expanded.
    return index >= 0 && index < itemCount && _expanded[index];
}

void FaqPageState::toggle(int index)
{
    // A toggle out of range is ignored and emits nothing.
    if (index < 0 || index >= itemCount)
        return;
    _expanded[index] = !_expanded[index];
    emit expandedChanged();
}
