/*
 * Limits text by a weighted cost that unitCost gives to each UTF-16 code unit. fittingLength finds
 * the longest prefix whose summed cost stays within maxUnits. formatEdit applies that limit to a
 * proposed edit. MixedLengthLimiter watches a QML text item and cuts its text in place, with the
 * cursor placed at the end of what is kept.
 */
#include "ui/MixedLengthFormatter.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QMetaMethod>
#include <QVariant>

qint64 MixedLengthFormatter::cost(QStringView text)
{
    // A qint64 total cannot overflow on long texts; a surrogate pair is costed as two code units.
    qint64 sum = 0;
    for (const QChar c : text)
        sum += unitCost(c.unicode());
    return sum;
}

qsizetype MixedLengthFormatter::fittingLength(QStringView text, int maxUnits)
{
    qint64 sum = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        sum += unitCost(text[i].unicode());
        // Example: if every unit cost 2 and maxUnits were 5, the running sums would be 2, 4, 6, so
        // the sum first exceeds the limit at i=2 and two units are kept.
        if (sum > maxUnits) {
            // Never keep a lone high surrogate whose partner is cut off.
            if (i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
                return i - 1;
            return i;
        }
    }
    return text.size();
}

MixedLengthFormatter::EditingValue MixedLengthFormatter::formatEdit(
    const EditingValue &previous, const EditingValue &proposed) const
{
    Q_UNUSED(previous);
    // The previous value is ignored; only the proposal's own cost decides.
    const qsizetype keep = fittingLength(proposed.text, _maxUnits);
    if (keep == proposed.text.size())
        return proposed;
    EditingValue cut;
    cut.text = proposed.text.left(keep);
    // The old selection and caret are dropped, and the caret is collapsed at the cut.
    cut.selectionStart = cut.selectionEnd = int(keep);
    return cut;
}

MixedLengthLimiter::MixedLengthLimiter(QObject *parent) : QObject(parent) { }

void MixedLengthLimiter::setTarget(QObject *target)
{
    if (_target == target)
        return;
    disconnect(_connection);
    _target = target;
    _editSignal = false;
    if (target) {
        const QMetaObject *mo = target->metaObject();
        // TextField and TextInput tell user edits; TextArea and TextEdit only
        // tell changes, which count as edits while the field has focus.
        int signal = mo->indexOfSignal("textEdited()");
        _editSignal = signal >= 0;
        if (!_editSignal) {
            const int prop = mo->indexOfProperty("text");
            signal = prop >= 0 ? mo->property(prop).notifySignalIndex() : -1;
        }
        if (signal >= 0) {
            const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onEdited()"));
            // Connecting by QMetaMethod lets the source be either a named signal or the text
            // property's notify signal.
            _connection = connect(target, mo->method(signal), this, slot);
        }
    }
    emit targetChanged();
}

void MixedLengthLimiter::setMaxUnits(int maxUnits)
{
    if (_maxUnits == maxUnits)
        return;
    _maxUnits = maxUnits;
    emit maxUnitsChanged();
}

QString MixedLengthLimiter::fit(const QString &text) const
{
    return text.left(MixedLengthFormatter::fittingLength(text, _maxUnits));
}

void MixedLengthLimiter::onEdited()
{
    if (!_target)
        return;
    if (!_editSignal && !_target->property("activeFocus").toBool())
        return; // a change made by the program; cut at the next edit
    apply();
}

void MixedLengthLimiter::apply()
{
    if (!_target || _applying)
        return;
    const QString text = _target->property("text").toString();
    const qsizetype keep = MixedLengthFormatter::fittingLength(text, _maxUnits);
    if (keep == text.size())
        return;
    // Setting the text below fires the watched signal again, and this flag stops that nested call.
    _applying = true;
    if (_target->property("activeFocus").toBool())
        QGuiApplication::inputMethod()->reset(); // drop the composing region
    _target->setProperty("text", text.left(keep));
    _target->setProperty("cursorPosition", int(keep));
    _applying = false;
    // This is emitted only when text was actually removed.
    emit truncated();
}
