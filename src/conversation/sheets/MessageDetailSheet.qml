pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// A message's credential: when it was sent and delivered, its fingerprint and
// signature check, and under More Info its kind, sizes and identifiers.
BottomSheet {
    id: sheet
    objectName: "messageDetailSheet"
    Material.foreground: Theme.onSurface

    required property MessageSheets sheets
    readonly property var detail: sheets.detail
    readonly property real windowWidth: parent && parent.Window.width > 0 ? parent.Window.width : width
    // One label column for every row, wide enough for the longest label on one line.
    readonly property real labelWidth: Math.max(80, BubbleMetrics.widestText(
        [L10n.tr.sentTime, L10n.tr.delivered].concat((detail.moreRows || []).map(r => r.label)),
        Qt.font({ pixelSize: 13 })))
    readonly property color green: Theme.isDark ? "#00E676" : "#388E3C"
    readonly property color red: Theme.isDark ? "#FFAB40" : "#D32F2F"
    property bool moreOpen: false

    // At most 88 % of the area the sheet lies over (a popup has no window of its own to ask).
    readonly property real roomHeight: areaRect.height > 0 ? areaRect.height
                                     : parent && parent.height > 0 ? parent.height : 720
    height: Math.min(content.implicitHeight + 8, roomHeight * 0.88)
    onAboutToShow: moreOpen = false

    function copiedToast(label) {
        Toast.showInfo(sheet.parent, L10n.tr.labelCopied(label))
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                width: 36; height: 4; radius: 2
                color: Theme.outline
            }
            RowLayout {
                Layout.margins: 16
                spacing: 8
                AppIcon { name: "shield"; size: 22; color: Theme.primary }
                Label {
                    objectName: "detailTitle"
                    text: L10n.tr.messageCredential
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
            }
            Rectangle { Layout.fillWidth: true; height: Theme.dividerThickness; color: Theme.divider }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 10
                InfoRow {
                    objectName: "sentRow"
                    Layout.fillWidth: true
                    sheets: sheet.sheets
                    label: L10n.tr.sentTime
                    value: sheet.detail.sent || ""
                    valueWidth: sheet.windowWidth * 0.52
                    labelWidth: sheet.labelWidth
                }
                InfoRow {
                    objectName: "deliveredRow"
                    visible: sheet.detail.showDelivered === true
                    Layout.fillWidth: true
                    sheets: sheet.sheets
                    label: L10n.tr.delivered
                    value: sheet.detail.delivered || ""
                    valueColor: "#388E3C"
                    valueWidth: sheet.windowWidth * 0.52
                    labelWidth: sheet.labelWidth
                }

                // The fingerprint.
                RowLayout {
                    Layout.topMargin: 6
                    spacing: 6
                    IconImage {
                        source: Icons.url("fingerprint")
                        sourceSize.width: 16; sourceSize.height: 16
                        color: Theme.secondaryText
                    }
                    Label {
                        text: L10n.tr.messageFingerprint
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: fingerprintRow.implicitHeight + 20
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.outlineVariant
                    RowLayout {
                        id: fingerprintRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        TextEdit {
                            objectName: "fingerprintText"
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            text: sheet.detail.fingerprint ? sheet.detail.fingerprint : FixedTexts.noSignature
                            font.family: sheet.detail.fingerprint ? "monospace" : Qt.application.font.family
                            font.pixelSize: 13
                            font.letterSpacing: sheet.detail.fingerprint ? 1.2 : 0
                            color: sheet.detail.fingerprint ? Theme.onSurface : Theme.secondaryText
                            selectionColor: Theme.primary
                            selectedTextColor: Theme.onPrimary
                            onTextChanged: SheetText.setLineHeight(textDocument, 1.5)
                        }
                        ToolButton {
                            objectName: "fingerprintCopy"
                            visible: !!sheet.detail.fingerprint
                            Layout.alignment: Qt.AlignTop
                            padding: 4
                            icon.source: Icons.url("copy")
                            icon.width: 18
                            icon.height: 18
                            icon.color: Theme.secondaryText
                            onClicked: {
                                sheet.sheets.copyFingerprint(sheet.detail.fingerprint)
                                Toast.showInfo(sheet.parent, L10n.tr.fingerprintCopied)
                            }
                            AppToolTip {
                                objectName: "fingerprintCopyToolTip"
                                text: L10n.tr.copyText
                            }
                        }
                    }
                }
                RowLayout {
                    id: signatureLine
                    objectName: "signatureLine"
                    readonly property string signatureState: sheet.detail.signature || "none"
                    readonly property color tint: signatureState === "failed" ? sheet.red
                                                : signatureState === "verified" ? sheet.green : Theme.secondaryText
                    spacing: 6
                    Layout.fillWidth: true
                    IconImage {
                        Layout.alignment: Qt.AlignTop
                        source: signatureLine.signatureState === "failed" ? Icons.url("error_outline")
                              : signatureLine.signatureState === "verified" ? Icons.url("check_circle")
                              : Icons.url("remove_circle")
                        sourceSize.width: 16; sourceSize.height: 16
                        color: signatureLine.tint
                    }
                    Label {
                        objectName: "signatureText"
                        Layout.fillWidth: true
                        text: signatureLine.signatureState === "failed" ? L10n.tr.signatureVerificationFailedMessageMay
                            : signatureLine.signatureState === "verified" ? L10n.tr.autoVerifiedSenderIdIs
                            : L10n.tr.thisMessageHasNoContent
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: signatureLine.signatureState === "none" ? Font.Normal : Font.DemiBold
                        color: signatureLine.tint
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: Theme.dividerThickness; color: Theme.divider }

            // More Info, collapsed at first.
            ItemDelegate {
                objectName: "moreInfoToggle"
                Layout.fillWidth: true
                icon.source: Icons.url("info")
                icon.color: Theme.secondaryText
                icon.width: 20
                icon.height: 20
                text: L10n.tr.moreInfo
                onClicked: sheet.moreOpen = !sheet.moreOpen
                IconImage {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    source: Icons.url("expand_more")
                    sourceSize.width: 20; sourceSize.height: 20
                    rotation: sheet.moreOpen ? 180 : 0
                    color: Theme.secondaryText
                }
            }
            ColumnLayout {
                objectName: "moreInfo"
                visible: sheet.moreOpen
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                spacing: 8
                Repeater {
                    model: sheet.detail.moreRows || []
                    delegate: InfoRow {
                        required property var modelData
                        objectName: "moreRow_" + modelData.label
                        Layout.fillWidth: true
                        sheets: sheet.sheets
                        label: modelData.label
                        value: modelData.value
                        monospace: modelData.monospace
                        copyable: modelData.copyable
                        valueWidth: sheet.windowWidth * 0.52
                        labelWidth: sheet.labelWidth
                        onCopied: (label) => sheet.copiedToast(label)
                    }
                }
            }

            Rectangle {
                objectName: "detailFooter"
                Layout.fillWidth: true
                implicitHeight: footerRow.implicitHeight + 20
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                RowLayout {
                    id: footerRow
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 32)
                    spacing: 6
                    AppIcon { name: "lock"; size: 14; color: Theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.tr.endToEndEncryptedReadable
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
