#pragma once

#include "common/Json.h"
#include "libso/api/Polls.h"

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The option rows of the poll form, in display order; each row's label follows its position.
class PollOptionModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TextRole = Qt::UserRole + 1, LabelRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_texts.size()); }
    const QStringList &texts() const { return _texts; }
    void append(const QString &text = {});
    void removeAt(int row);
    void replaceAll(const QStringList &texts);
    // The user's typing: stored without telling the view, which already shows it.
    void setText(int row, const QString &text);

signals:
    void countChanged();

private:
    QStringList _texts;
};

// State of the poll creation screen for one group: the question, the description, the option
// rows, the two switches and the deadline; the import from pasted text; the send, which closes
// the page with true once the core took the poll.
class CreatePollPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId READ localGroupId WRITE setLocalGroupId NOTIFY localGroupIdChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    Q_PROPERTY(PollOptionModel *optionModel READ optionModel CONSTANT)
    Q_PROPERTY(bool anonymous READ anonymous WRITE setAnonymous NOTIFY formChanged)
    Q_PROPERTY(bool multiSelect READ multiSelect WRITE setMultiSelect NOTIFY formChanged)
    Q_PROPERTY(int deadlineHours READ deadlineHours NOTIFY deadlineChanged)
    Q_PROPERTY(bool hasCustomDeadline READ hasCustomDeadline NOTIFY deadlineChanged)
    Q_PROPERTY(QString customChipText READ customChipText NOTIFY deadlineChanged)
    // {hours, label} per preset, in display order.
    Q_PROPERTY(QVariantList presets READ presets NOTIFY deadlineChanged)
    Q_PROPERTY(bool canAddOption READ canAddOption NOTIFY rowsChanged)
    Q_PROPERTY(bool canRemoveOption READ canRemoveOption NOTIFY rowsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    static constexpr int maxRows = 24;
    static constexpr int titleLimit = 192;
    static constexpr int descriptionLimit = 3072;
    static constexpr int optionLimit = 252;

    explicit CreatePollPageState(QObject *parent = nullptr);

    // The request of a filled form, keys in the core's order; nothing when there is nothing to
    // send. error is the refusal to show ("" when the question is empty: then nothing happens).
    static std::optional<CoreApi::Polls::NewPoll> buildRequest(const QString &localGroupId, const QString &title,
        const QString &description, const QStringList &optionTexts, bool anonymous,
        bool multiSelect, qint64 closeTimeMs, QString *error);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString localGroupId() const { return _localGroupId; }
    void setLocalGroupId(const QString &id);
    QString title() const { return _title; }
    void setTitle(const QString &t);
    QString description() const { return _description; }
    void setDescription(const QString &d);
    PollOptionModel *optionModel() { return &_options; }
    bool anonymous() const { return _anonymous; }
    void setAnonymous(bool on);
    bool multiSelect() const { return _multiSelect; }
    void setMultiSelect(bool on);
    int deadlineHours() const { return _deadlineHours; }
    bool hasCustomDeadline() const { return _customDeadline.has_value(); }
    std::optional<QDateTime> customDeadline() const { return _customDeadline; }
    QString customChipText() const;
    QVariantList presets() const;
    bool canAddOption() const { return _options.count() < maxRows; }
    bool canRemoveOption() const { return _options.count() > 2; }
    bool sending() const { return _sending; }
    // The deadline the poll would get now.
    qint64 closeTimeMs() const;

    Q_INVOKABLE void setOptionText(int row, const QString &text);
    Q_INVOKABLE void addOption();
    Q_INVOKABLE void removeOption(int row);
    Q_INVOKABLE void choosePreset(int hours);
    // The custom deadline: asks for a date (datePickerRequested), then a time.
    Q_INVOKABLE void pickCustomTime();
    Q_INVOKABLE void chooseDate(const QDate &date);
    Q_INVOKABLE void chooseTime(int hour, int minute);
    Q_INVOKABLE void submit();
    // The text the import dialog starts with: the clipboard's, trimmed.
    Q_INVOKABLE QString importStartText() const;
    // The import dialog was confirmed with this text.
    Q_INVOKABLE void importText(const QString &text);

signals:
    void pageChanged();
    void localGroupIdChanged();
    void formChanged();
    void deadlineChanged();
    void rowsChanged();
    void sendingChanged();
    void datePickerRequested(const QDate &first, const QDate &last, const QDate &initial);
    void timePickerRequested(int hour, int minute);
    void answered(); // a send was answered (tests)

private:
    QCoro::Task<> send(CoreApi::Polls::NewPoll request);

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QString _title;
    QString _description;
    PollOptionModel _options;
    bool _anonymous = false;
    bool _multiSelect = false;
    int _deadlineHours = 24;
    std::optional<QDateTime> _customDeadline;
    std::optional<QDate> _pickedDate;
    bool _sending = false;
};
