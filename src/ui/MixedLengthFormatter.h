#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <QStringView>

// A length limit that counts every UTF-16 unit above U+00FF three times (so a
// budget of 3n admits n CJK characters or 3n Latin letters) and any other unit once.
class MixedLengthFormatter
{
public:
    // What a text field holds while editing; -1 marks an empty composing region.
    struct EditingValue
    {
        QString text;
        int selectionStart = 0;
        int selectionEnd = 0;
        int composingStart = -1;
        int composingEnd = -1;

        bool operator==(const EditingValue &) const = default;
    };

    explicit MixedLengthFormatter(int maxUnits) : _maxUnits(maxUnits) { }
    int maxUnits() const { return _maxUnits; }

    static int unitCost(char16_t unit) { return unit > 0xFF ? 3 : 1; }
    static qint64 cost(QStringView text);
    // Length in UTF-16 units of the longest head of text within the budget.
    // A cut between the two halves of a surrogate pair drops the whole pair.
    static qsizetype fittingLength(QStringView text, int maxUnits);

    // The proposed value unchanged when it fits; otherwise its text cut at the
    // budget, the caret collapsed at the end and no composing region. The
    // previous value is not used.
    EditingValue formatEdit(const EditingValue &previous, const EditingValue &proposed) const;

private:
    int _maxUnits;
};

// Wires the formatter to a Qt Quick text field (TextField, TextArea,
// TextInput, TextEdit): after each edit that overflows the budget the text
// is cut and the caret moved to its end.
//
//     MixedLengthLimiter { target: nameField; maxUnits: 48 }
class MixedLengthLimiter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(int maxUnits READ maxUnits WRITE setMaxUnits NOTIFY maxUnitsChanged)

public:
    explicit MixedLengthLimiter(QObject *parent = nullptr);

    QObject *target() const { return _target; }
    void setTarget(QObject *target);
    int maxUnits() const { return _maxUnits; }
    void setMaxUnits(int maxUnits);

    static int costOf(const QString &text)
    {
        return int(MixedLengthFormatter::cost(text));
    }
    // Applies the limit to the target now (also called on every edit).
    Q_INVOKABLE void apply();

signals:
    void targetChanged();
    void maxUnitsChanged();
    // The text was cut to the budget.
    void truncated();

private slots:
    void onEdited();

private:
    QString fit(const QString &text) const;
    QPointer<QObject> _target;
    QMetaObject::Connection _connection;
    int _maxUnits = 0;
    bool _editSignal = false; // the target tells user edits (textEdited) apart
    bool _applying = false;
};
