// The settings screen: open at login (with the approval row when the
// system asks for it), Full Disk Access (granted, or a way to grant it),
// and the support and privacy links.
import QtQml
import QtQuick

Column {
    id: settings
    required property var panel
    // Null while another screen shows.
    readonly property var screen: settings.panel.settingsScreen

    spacing: 12

    Rectangle {
        id: card
        width: settings.width
        height: cardColumn.implicitHeight
        radius: 10
        antialiasing: true
        color: settings.panel.colors.SecondaryBackground

        Column {
            id: cardColumn
            width: card.width

            // Launch at login.
            Item {
                width: cardColumn.width
                implicitHeight: launchColumn.implicitHeight + 20

                Column {
                    id: launchColumn
                    x: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 4

                    Item {
                        width: launchColumn.width
                        implicitHeight: Math.max(launchText.implicitHeight, toggle.height)

                        Text {
                            id: launchText
                            anchors.left: parent.left
                            anchors.right: toggle.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: settings.screen ? settings.screen.texts.launchAtLogin : ""
                            wrapMode: Text.Wrap
                            color: settings.panel.colors.TextPrimary
                            font.family: settings.panel.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }

                        Toggle {
                            id: toggle
                            objectName: "launchToggle"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            panel: settings.panel
                            checked: settings.screen !== null && settings.screen.toggleOn
                            accessibleName: launchText.text
                            onToggled: (on) => settings.screen.setLaunchAtLogin(on)
                        }
                    }

                    // Only while the system waits for the user's approval.
                    Item {
                        objectName: "approvalRow"
                        visible: settings.screen !== null && settings.screen.showApproval
                        width: launchColumn.width
                        implicitHeight: Math.max(approvalText.implicitHeight, approvalButton.implicitHeight)

                        Text {
                            id: approvalText
                            anchors.left: parent.left
                            anchors.right: approvalButton.left
                            anchors.rightMargin: 8
                            text: settings.screen ? settings.screen.texts.needsApproval : ""
                            wrapMode: Text.Wrap
                            color: settings.panel.colors.TextSecondary
                            font.family: settings.panel.fontFamily
                            font.pixelSize: 11
                        }

                        TextButton {
                            id: approvalButton
                            objectName: "openLoginItems"
                            colors: settings.panel.colors
                            anchors.right: parent.right
                            anchors.baseline: approvalText.baseline
                            text: settings.screen ? settings.screen.texts.openLoginItems : ""
                            textColor: settings.panel.colors.AppPrimary
                            fontFamily: settings.panel.fontFamily
                            pixelSize: 11
                            weight: Font.DemiBold
                            onActivated: settings.screen.openLoginItems()
                        }
                    }
                }
            }

            Rectangle {
                x: 12
                width: cardColumn.width - 24
                height: 1
                color: settings.panel.colors.TextSecondary
                opacity: 0.25
            }

            // Full Disk Access.
            Item {
                width: cardColumn.width
                implicitHeight: Math.max(diskText.implicitHeight, granted.height, grantButton.height) + 20
                Accessible.role: Accessible.StaticText
                Accessible.name: diskText.text + " " + (granted.visible ? grantedText.text : grantLabel.text)

                Text {
                    id: diskText
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: granted.visible ? granted.left : grantButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: settings.screen ? settings.screen.texts.diskAccess : ""
                    wrapMode: Text.Wrap
                    color: settings.panel.colors.TextPrimary
                    font.family: settings.panel.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }

                Row {
                    id: granted
                    objectName: "accessGranted"
                    visible: settings.screen !== null && settings.screen.hasDiskAccess
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        panel: settings.panel
                        name: "checkmark.circle.fill"
                        colorName: "Success"
                        size: 11
                    }

                    Text {
                        id: grantedText
                        anchors.verticalCenter: parent.verticalCenter
                        text: settings.screen ? settings.screen.texts.granted : ""
                        color: settings.panel.colors.Success
                        font.family: settings.panel.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                }

                PanelButton {
                    id: grantButton
                    objectName: "grantAccess"
                    visible: settings.screen !== null && !settings.screen.hasDiskAccess
                    colors: settings.panel.colors
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: grantLabel.implicitWidth + 20
                    height: Math.max(24, grantLabel.implicitHeight + 8)
                    radius: 7
                    accessibleName: grantLabel.text
                    onActivated: settings.screen.grantAccess()

                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        antialiasing: true
                        color: settings.panel.colors.Warning
                    }

                    Text {
                        id: grantLabel
                        anchors.centerIn: parent
                        text: settings.screen ? settings.screen.texts.grantAction : ""
                        color: "white"
                        font.family: settings.panel.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    // The product's support and privacy pages.
    // The texts keep their places: each target reaches 4 points past its
    // text.
    Row {
        x: 0
        spacing: 8

        LinkButton {
            objectName: "supportLink"
            panel: settings.panel
            text: settings.screen ? settings.screen.texts.support : ""
            onActivated: settings.screen.openSupport()
        }

        LinkButton {
            objectName: "privacyLink"
            panel: settings.panel
            text: settings.screen ? settings.screen.texts.privacy : ""
            onActivated: settings.screen.openPrivacy()
        }
    }
}
