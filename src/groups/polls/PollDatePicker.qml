import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A date picker from first to last, one month at a time.
AppDialog {
    id: picker
    objectName: "pollDatePicker"

    property date firstDate
    property date lastDate
    property date chosen
    property int shownMonth: 0
    property int shownYear: 2000

    signal dateChosen(date day)

    function openFor(first, last, initial) {
        firstDate = first
        lastDate = last
        chosen = initial
        shownMonth = initial.getMonth()
        shownYear = initial.getFullYear()
        open()
    }
    function dayKey(d) { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function inRange(d) { return dayKey(d) >= dayKey(firstDate) && dayKey(d) <= dayKey(lastDate) }
    function step(months) {
        let m = shownMonth + months
        let y = shownYear
        if (m < 0) { m = 11; y -= 1 }
        if (m > 11) { m = 0; y += 1 }
        shownMonth = m
        shownYear = y
    }

    width: 340
    ColumnLayout {
        width: picker.availableWidth
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonth"
                text: "‹"
                enabled: picker.shownYear * 12 + picker.shownMonth
                         > picker.firstDate.getFullYear() * 12 + picker.firstDate.getMonth()
                onClicked: picker.step(-1)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Qt.locale(L10n.localeCode).standaloneMonthName(picker.shownMonth) + " " + picker.shownYear
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            ToolButton {
                objectName: "nextMonth"
                text: "›"
                enabled: picker.shownYear * 12 + picker.shownMonth
                         < picker.lastDate.getFullYear() * 12 + picker.lastDate.getMonth()
                onClicked: picker.step(1)
            }
        }
        DayOfWeekRow {
            objectName: "pollWeekdays"
            Layout.fillWidth: true
            // The linter knows no type for a control's locale.
            locale: grid.locale // qmllint disable type
        }
        MonthGrid {
            id: grid
            objectName: "pollMonthGrid"
            Layout.fillWidth: true
            month: picker.shownMonth
            year: picker.shownYear
            // The weekdays and the first day of the week in the language shown.
            locale: Qt.locale(L10n.localeCode) // qmllint disable type
            // Not bound to this file (no ComponentBehavior pragma): the grid marks the pressed
            // day in a context of each cell's own, which a bound cell refuses (and says so for
            // every cell it makes). The cell reads the picker by its id.
            // qmllint disable unqualified
            delegate: Label {
                id: dayCell
                required property var model
                readonly property bool allowed: model.month === picker.shownMonth && picker.inRange(model.date)
                readonly property bool isChosen: picker.dayKey(model.date) === picker.dayKey(picker.chosen)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: model.day
                opacity: allowed ? 1 : 0.3
                color: isChosen ? Theme.onPrimary : Theme.onSurface
                background: Rectangle {
                    radius: height / 2
                    color: dayCell.isChosen ? Theme.primary : "transparent"
                }
            }
            // qmllint enable unqualified
            onClicked: (day) => { if (picker.inRange(day)) picker.chosen = day }
        }
    }
    footer: DialogButtons {
        Button { flat: true; text: L10n.tr.cancel; onClicked: picker.close() }
        RaisedButton {
            objectName: "dateConfirm"
            text: L10n.tr.confirm
            onClicked: { picker.close(); picker.dateChosen(picker.chosen) }
        }
    }
}
