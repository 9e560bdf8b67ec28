pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The profile editor: avatar, nickname, bio, location, and the account's keys.
Page {
    id: root
    objectName: "editProfilePage"

    EditProfilePageState {
        id: pageState
        objectName: "editProfileState"
        page: root
        onAvatarPickerRequested: avatarDialog.open()
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.editProfile
        BusyIndicator {
            objectName: "savingIndicator"
            visible: pageState.saving
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
        Button {
            objectName: "saveButton"
            visible: !pageState.saving
            enabled: pageState.canSave
            flat: true
            text: L10n.tr.save
            Material.foreground: Theme.appBarForeground
            onClicked: pageState.save(nicknameField.text, bioField.text, locationField.text)
        }
    }

    component FieldRow: RowLayout {
        property alias caption: captionLabel.text
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 12
        Label {
            id: captionLabel
            Layout.preferredWidth: 96
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 14
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
    }

    component KeyRow: ColumnLayout {
        id: keyRow
        property string caption
        property string value
        property string note
        property string objectPrefix
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: keyRow.caption
                font.weight: Font.DemiBold
                color: Theme.mainText
                wrapMode: Text.Wrap
            }
            IconButton {
                objectName: keyRow.objectPrefix + "Copy"
                icon.source: Icons.url("copy")
                icon.color: Theme.onSurfaceVariant
                onClicked: pageState.copyKey(keyRow.value)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: valueLabel.implicitHeight + 16
            radius: 8
            color: Theme.surfaceContainerHighest
            Label {
                id: valueLabel
                objectName: keyRow.objectPrefix + "Value"
                anchors.fill: parent
                anchors.margins: 8
                text: keyRow.value !== "" ? keyRow.value : "..."
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.mainText
            }
        }
        Label {
            Layout.fillWidth: true
            text: keyRow.note
            font.pixelSize: 11
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            // The avatar with its camera badge.
            Item {
                id: avatarBox
                objectName: "avatarButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                implicitWidth: 96
                implicitHeight: 96

                GeneralAvatar {
                    anchors.fill: parent
                    avatarUrl: pageState.avatarUrl
                    identifier: pageState.userId
                    name: pageState.initialNickname
                    radius: 48
                    fontSize: 38
                    viewAvatar: false
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 48
                    color: "transparent"
                    clip: true
                    Rectangle {
                        objectName: "avatarUploading"
                        anchors.fill: parent
                        visible: pageState.uploadingAvatar
                        color: Qt.rgba(0, 0, 0, 0.3)
                        BusyIndicator {
                            anchors.centerIn: parent
                            running: parent.visible
                            Material.accent: "white"
                        }
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: 30
                    height: 30
                    radius: 15
                    color: Theme.primary
                    border.width: 2
                    border.color: Theme.pageBackground
                    IconImage {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        sourceSize.width: 16
                        sourceSize.height: 16
                        source: Icons.url("camera")
                        color: "white"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: pageState.canPickAvatar
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: pageState.pickAvatar()
                }
            }

            SettingsCard {
                dividerInset: 16
                FieldRow {
                    caption: L10n.tr.nickname
                    TextField {
                        id: nicknameField
                        objectName: "nicknameField"
                        Layout.fillWidth: true
                        text: pageState.initialNickname
                        placeholderText: L10n.tr.enterNickname
                        color: Theme.mainText
                        placeholderTextColor: Theme.textFieldHint
                        background: Item { implicitHeight: 48 }
                        MixedLengthLimiter { target: nicknameField; maxUnits: pageState.nicknameBudget }
                    }
                }
                FieldRow {
                    caption: L10n.tr.bio
                    TextArea {
                        id: bioField
                        objectName: "bioField"
                        Layout.fillWidth: true
                        Layout.maximumHeight: Math.max(48, font.pixelSize * 1.5 * 6 + topPadding + bottomPadding)
                        text: pageState.initialBio
                        placeholderText: L10n.tr.tellSomethingAboutYourself
                        wrapMode: TextEdit.Wrap
                        color: Theme.mainText
                        placeholderTextColor: Theme.textFieldHint
                        background: Item { implicitHeight: 48 }
                        MixedLengthLimiter { target: bioField; maxUnits: pageState.bioBudget }
                    }
                }
                FieldRow {
                    caption: L10n.tr.location
                    TextField {
                        id: locationField
                        objectName: "locationField"
                        Layout.fillWidth: true
                        text: pageState.initialLocation
                        placeholderText: L10n.tr.locationOptional
                        color: Theme.mainText
                        placeholderTextColor: Theme.textFieldHint
                        background: Item { implicitHeight: 48 }
                        MixedLengthLimiter { target: locationField; maxUnits: pageState.locationBudget }
                    }
                }
            }

            SettingsSectionHeading { Layout.topMargin: 24; text: L10n.tr.myKeys.toUpperCase() }
            SettingsCard {
                dividerInset: 16
                KeyRow {
                    objectPrefix: "identityKey"
                    caption: L10n.tr.identityPublicKeyUserId
                    value: pageState.userId
                    note: L10n.tr.ed25519Base58EncodedUsersUnique
                }
                KeyRow {
                    objectPrefix: "prekey"
                    caption: L10n.tr.prekeyPublicKey
                    value: pageState.prekeyPublicKey
                    note: L10n.tr.x25519ForOneTimeKey
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "rotationTitle"
                            Layout.fillWidth: true
                            text: L10n.tr.rotatePrekey
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            color: pageState.rotationCoolingDown ? Theme.secondaryText : Theme.mainText
                        }
                        Label {
                            objectName: "rotationSubtitle"
                            Layout.fillWidth: true
                            text: pageState.rotationSubtitle
                            font.pixelSize: 12
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                    BusyIndicator {
                        visible: pageState.rotating
                        running: visible
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    // Filled, so that it still reads while disabled.
                    RaisedButton {
                        objectName: "rotateButton"
                        visible: !pageState.rotating
                        enabled: !pageState.rotationCoolingDown
                        text: L10n.tr.rotatePrekey
                        horizontalPadding: 16
                        verticalPadding: 8
                        font.pixelSize: 14
                        onClicked: pageState.rotatePrekey()
                    }
                }
            }

            // The prekey explained.
            Rectangle {
                Layout.fillWidth: true
                Layout.margins: 16
                implicitHeight: infoRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                RowLayout {
                    id: infoRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    AppIcon { Layout.alignment: Qt.AlignTop; name: "info"; size: 20; color: Theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.tr.thePrekeyEstablishesEndTo
                        font.pixelSize: 12
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item { implicitHeight: 24 }
        }
    }

    FilePickerRequest {
        id: avatarDialog
        objectName: "avatarDialog"
        purpose: "images"
        nameFilters: [L10n.tr.image + " (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: files => pageState.uploadAvatar(files[0])
    }
}
