#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

class L10n;

// Keeps the toolkit's own texts (standard dialogs, text-selection menus) in the
// language of the message tables.
class ToolkitTranslations : public QObject
{
    Q_OBJECT
public:
    explicit ToolkitTranslations(L10n &l10n, QObject *parent = nullptr);

    // The Qt catalogue suffix for one of our locale codes: "" for English.
    static QString catalogueSuffix(const QString &localeCode);
    // How many catalogues are installed now (tests).
    int installedCount() const { return int(_translators.size()); }

private:
    void apply(const QString &localeCode);

    std::vector<std::unique_ptr<QTranslator>> _translators;
};
