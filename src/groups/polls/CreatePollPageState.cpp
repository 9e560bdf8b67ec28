/*
 * Holds the poll creation form for QML: the option rows live in PollOptionModel, and the title,
 * description, mode and deadline in CreatePollPageState. The form starts with two empty options.
 * submit turns the form into a request through buildRequest, sends it one at a time and pops the
 * page on success. The deadline is either a preset number of hours counted from the moment of
 * submit, or a custom date and time picked in two steps, date first. Text from the clipboard can
 * be parsed to fill the form in one go.
 */
#include "groups/polls/CreatePollPageState.h"

#include "gen_l10n/L10n.h"
#include "groups/polls/PollFormat.h"
#include "groups/polls/PollTextParser.h"
#include "libso/RespData.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>

// --- option rows ---

int PollOptionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_texts.size());
}

QVariant PollOptionModel::data(const QModelIndex &index, int role) const
{
    // The label is computed from the row number, not stored, so it changes when rows above are
    // removed.
    if (!index.isValid() || index.row() >= _texts.size())
        return {};
    switch (role) {
    case TextRole: return _texts.at(index.row());
    case LabelRole: return PollFormat::optionLabel(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> PollOptionModel::roleNames() const
{
    return {{TextRole, "text"}, {LabelRole, "label"}};
}

void PollOptionModel::append(const QString &text)
{
    beginInsertRows({}, int(_texts.size()), int(_texts.size()));
    _texts.append(text);
    endInsertRows();
    emit countChanged();
}

void PollOptionModel::removeAt(int row)
{
    // Out-of-range rows are ignored.
    if (row < 0 || row >= _texts.size())
        return;
    beginRemoveRows({}, row, row);
    _texts.removeAt(row);
    endRemoveRows();
    // The rows below take the labels of their new places.
    if (row < _texts.size())
        emit dataChanged(index(row), index(int(_texts.size()) - 1), {LabelRole});
    emit countChanged();
}

void PollOptionModel::replaceAll(const QStringList &texts)
{
    // A reset rather than row inserts, since an import replaces every row at once.
    beginResetModel();
    _texts = texts;
    endResetModel();
    emit countChanged();
}

void PollOptionModel::setText(int row, const QString &text)
{
    // Stores the text without notifying views, so the rows keep what their editors show.
    // Out-of-range rows are ignored.
    if (row >= 0 && row < _texts.size())
        _texts[row] = text;
}

// --- the form ---

CreatePollPageState::CreatePollPageState(QObject *parent) : QObject(parent)
{
    _options.append();
    _options.append();
    // Adding or removing a row is forwarded as rowsChanged.
    connect(&_options, &PollOptionModel::countChanged, this, &CreatePollPageState::rowsChanged);
    // The deadline chips are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &CreatePollPageState::deadlineChanged);
}

std::optional<CoreApi::Polls::NewPoll> CreatePollPageState::buildRequest(const QString &localGroupId,
    const QString &title, const QString &description, const QStringList &optionTexts,
    bool anonymous, bool multiSelect, qint64 closeTimeMs, QString *error)
{
    // A blank question returns nullopt with error left empty, so submit shows no toast. Fewer than
    // two non-empty options, or a repeated option text, sets error.
    error->clear();
    const QString question = title.trimmed();
    if (question.isEmpty())
        return std::nullopt;
    QStringList options;
    QSet<QString> seen;
    bool duplicate = false;
    for (int i = 0; i < optionTexts.size(); ++i) {
        const QString text = optionTexts.at(i).trimmed();
        if (text.isEmpty())
            continue;
        // The label follows the row, so an empty row leaves a gap in the letters.
        options.append(PollFormat::optionLabel(i) + QStringLiteral(". ") + text);
        // Duplicates are compared on the trimmed text without the label, so "Yes" and " Yes " in
        // different rows count as the same.
        if (seen.contains(text))
            duplicate = true;
        seen.insert(text);
    }
    if (options.size() < 2) {
        *error = L10n::instance().tr().atLeast2OptionsRequired();
        return std::nullopt;
    }
    if (duplicate) {
        *error = L10n::instance().tr().optionsMustBeUnique();
        return std::nullopt;
    }
    CoreApi::Polls::NewPoll request;
    request.localGroupId = localGroupId;
    request.title = question;
    request.description = description.trimmed();
    request.options = std::move(options);
    request.mode = anonymous ? QStringLiteral("anonymous") : QStringLiteral("public");
    // multiSelect is sent as 1 or 0.
    request.multiSelect = multiSelect ? 1 : 0;
    request.closeTime = closeTimeMs;
    return request;
}

void CreatePollPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void CreatePollPageState::setLocalGroupId(const QString &id)
{
    if (_localGroupId == id)
        return;
    _localGroupId = id;
    emit localGroupIdChanged();
}

void CreatePollPageState::setTitle(const QString &t)
{
    if (_title == t)
        return;
    _title = t;
    emit formChanged();
}

void CreatePollPageState::setDescription(const QString &d)
{
    if (_description == d)
        return;
    _description = d;
    emit formChanged();
}

void CreatePollPageState::setAnonymous(bool on)
{
    if (_anonymous == on)
        return;
    _anonymous = on;
    emit formChanged();
}

void CreatePollPageState::setMultiSelect(bool on)
{
    if (_multiSelect == on)
        return;
    _multiSelect = on;
    emit formChanged();
}

QString CreatePollPageState::customChipText() const
{
    return _customDeadline ? PollFormat::customChipText(*_customDeadline)
                           : L10n::instance().tr().custom();
}

QVariantList CreatePollPageState::presets() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    const std::pair<int, QString> list[] = {{1, tr.oneHour()}, {6, tr.sixHours()},
        {24, tr.oneDay()}, {72, tr.threeDays()}, {168, tr.oneWeek()}, {720, tr.thirtyDays()}};
    QVariantList out;
    for (const auto &[hours, label] : list)
        out.append(QVariantMap {{QStringLiteral("hours"), hours}, {QStringLiteral("label"), label}});
    return out;
}

qint64 CreatePollPageState::closeTimeMs() const
{
    // A custom deadline wins over a preset. A preset is counted from now at the moment of the
    // call: 24 hours adds 86,400,000 ms.
    if (_customDeadline)
        return _customDeadline->toMSecsSinceEpoch();
    return PollFormat::now() + qint64(_deadlineHours) * 3'600'000;
}

void CreatePollPageState::setOptionText(int row, const QString &text)
{
    _options.setText(row, text);
}

void CreatePollPageState::addOption()
{
    if (!canAddOption()) {
        showErrorToast(_page, L10n::instance().tr().maximum24OptionsAllowed());
        return;
    }
    _options.append();
}

void CreatePollPageState::removeOption(int row)
{
    if (!canRemoveOption())
        return;
    _options.removeAt(row);
}

void CreatePollPageState::choosePreset(int hours)
{
    _deadlineHours = hours;
    _customDeadline.reset();
    emit deadlineChanged();
}

void CreatePollPageState::pickCustomTime()
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(PollFormat::now()).date();
    // Picking starts over: any date held from an earlier try is dropped. The picker gets today,
    // today plus 90 days and tomorrow.
    _pickedDate.reset();
    emit datePickerRequested(today, today.addDays(90), today.addDays(1));
}

void CreatePollPageState::chooseDate(const QDate &date)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(PollFormat::now());
    const QDate today = now.date();
    // Dates outside today to 90 days ahead are ignored. A valid date is held until a time is
    // chosen, and the time picker opens on the current hour and minute.
    if (!date.isValid() || date < today || date > today.addDays(90))
        return;
    _pickedDate = date;
    emit timePickerRequested(now.time().hour(), now.time().minute());
}

void CreatePollPageState::chooseTime(int hour, int minute)
{
    // Nothing happens without a held date or with an out-of-range time. The deadline is built in
    // local time and the held date is released.
    if (!_pickedDate || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return;
    _customDeadline = QDateTime(*_pickedDate, QTime(hour, minute));
    _pickedDate.reset();
    emit deadlineChanged();
}

void CreatePollPageState::submit()
{
    // A second press while the first send runs would send the poll twice.
    if (_sending)
        return;
    QString error;
    const std::optional<CoreApi::Polls::NewPoll> request = buildRequest(_localGroupId, _title, _description,
        _options.texts(), _anonymous, _multiSelect, closeTimeMs(), &error);
    if (!request) {
        // error is empty when only the title is blank, so no toast appears then.
        if (!error.isEmpty())
            showErrorToast(_page, error);
        return;
    }
    send(*request);
}

QCoro::Task<> CreatePollPageState::send(CoreApi::Polls::NewPoll request)
{
    _sending = true;
    emit sendingChanged();
    QPointer<CreatePollPageState> self(this);
    const Json answer = co_await CoreApi::Polls::send(request);
    if (!self)
        co_return;
    _sending = false;
    emit sendingChanged();
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // If the page is no longer mounted, no toast or navigation is attempted, but answered still
    // fires.
    if (!Navigation::isMounted(_page)) {
        emit answered();
        co_return;
    }
    if (!resp.isSuccess()) {
        // The bridge's own texts (a time-out) are shown as they are: the user reads why.
        showErrorToast(_page,
            resp.message.isEmpty() ? L10n::instance().tr().pleaseTryAgainLater() : resp.message);
        emit answered();
        co_return;
    }
    emit answered();
    Navigation::popPage(_page, true);
}

QString CreatePollPageState::importStartText() const
{
    // Prefills the import field. Gives an empty text when there is no clipboard.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().trimmed() : QString();
}

void CreatePollPageState::importText(const QString &text)
{
    // Text that is only whitespace is ignored without a message.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const PollParseResult result = parsePollText(trimmed);
    if (!result.poll) {
        showErrorToast(_page, result.error.value_or(QStringLiteral("parse failed")));
        return;
    }
    // Replaces the title, description and every option row but leaves the mode, multi-select and
    // deadline as they are. Fewer than two parsed options are padded with empty rows, so the form
    // keeps its two-row minimum. The fields are set directly and formChanged is emitted once.
    _title = result.poll->title;
    _description = result.poll->description;
    QStringList rows = result.poll->options;
    while (rows.size() < 2)
        rows.append(QString());
    _options.replaceAll(rows);
    emit formChanged();
    showInfoToast(_page, L10n::instance().tr().importedSuccessfully());
}
