// The setup window's content, 420 wide and as tall as its state needs:
// while access is missing, what to do with an imitation of the settings
// list; once granted, a confirmation.
import QtQml
import QtQuick

Rectangle {
    id: root
    required property var setup

    width: 420
    height: content.implicitHeight + 40
    color: root.setup.colors.Background

    Column {
        id: content
        x: 20
        y: 20
        width: root.width - 40
        spacing: 16

        // Needs access.
        Column {
            objectName: "needsAccess"
            visible: !root.setup.ready
            width: content.width
            spacing: 16

            Column {
                width: content.width
                spacing: 8

                Text {
                    width: content.width
                    text: root.setup.texts.needsTitle
                    wrapMode: Text.Wrap
                    color: root.setup.colors.TextPrimary
                    font.family: root.setup.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }

                Text {
                    width: content.width
                    text: root.setup.texts.needsLead
                    wrapMode: Text.Wrap
                    color: root.setup.colors.TextSecondary
                    font.family: root.setup.fontFamily
                    font.pixelSize: 13
                }
            }

            // The imitated settings list.
            Rectangle {
                width: content.width
                height: listColumn.implicitHeight + 24
                radius: 10
                antialiasing: true
                color: root.setup.colors.Surface

                Column {
                    id: listColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8

                    Text {
                        width: listColumn.width
                        text: root.setup.texts.listCaption
                        wrapMode: Text.Wrap
                        color: root.setup.colors.TextSecondary
                        font.family: root.setup.fontFamily
                        font.pixelSize: 11
                    }

                    Rectangle {
                        width: listColumn.width
                        height: Math.max(30, appName.implicitHeight, preview.implicitHeight) + 16
                        radius: 10
                        antialiasing: true
                        color: root.setup.colors.Background

                        DraggableAppIcon {
                            id: appIcon
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            setup: root.setup
                            size: 30
                        }

                        Text {
                            id: appName
                            anchors.left: appIcon.right
                            anchors.leftMargin: 8
                            anchors.right: preview.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.setup.appName
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: root.setup.colors.TextPrimary
                            font.family: root.setup.fontFamily
                            font.pixelSize: 13
                        }

                        AnimatedSwitchPreview {
                            id: preview
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            setup: root.setup
                        }
                    }

                    Text {
                        width: listColumn.width
                        text: root.setup.texts.dragFallback
                        wrapMode: Text.Wrap
                        color: root.setup.colors.TextSecondary
                        font.family: root.setup.fontFamily
                        font.pixelSize: 11
                    }
                }
            }

            Text {
                width: content.width
                text: root.setup.texts.restartNote
                wrapMode: Text.Wrap
                color: root.setup.colors.TextSecondary
                font.family: root.setup.fontFamily
                font.pixelSize: 11
            }

            Row {
                objectName: "installRow"
                visible: root.setup.showInstallRow
                spacing: 8

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.setup.texts.installTitle
                    color: root.setup.colors.TextSecondary
                    font.family: root.setup.fontFamily
                    font.pixelSize: 11
                }

                TextButton {
                    objectName: "installButton"
                    colors: root.setup.colors
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.setup.texts.installAction
                    textColor: root.setup.colors.AppPrimary
                    fontFamily: root.setup.fontFamily
                    pixelSize: 11
                    weight: Font.DemiBold
                    onActivated: root.setup.openDownload()
                }
            }

            // Where nothing on this desktop can grant access: how it is
            // granted, in place of a button that would open nothing. It
            // can be selected, so a command in it can be copied.
            TextEdit {
                objectName: "accessGuidance"
                visible: !root.setup.showOpenSettings
                width: content.width
                text: root.setup.texts.accessGuidance
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectionColor: root.setup.colors.AppPrimary
                color: root.setup.colors.TextPrimary
                font.family: root.setup.fontFamily
                font.pixelSize: 13
            }

            Row {
                anchors.right: parent.right
                spacing: 12

                TextButton {
                    objectName: "notNowButton"
                    colors: root.setup.colors
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.setup.texts.notNow
                    textColor: root.setup.colors.TextSecondary
                    fontFamily: root.setup.fontFamily
                    pixelSize: 13
                    weight: Font.Normal
                    onActivated: root.setup.notNow()
                }

                WindowButton {
                    objectName: "openSettingsButton"
                    visible: root.setup.showOpenSettings
                    setup: root.setup
                    text: root.setup.texts.openSettings
                    prominent: true
                    onActivated: root.setup.openSettings()
                }
            }
        }

        // Ready.
        Column {
            objectName: "ready"
            visible: root.setup.ready
            width: content.width
            spacing: 16

            Column {
                width: content.width
                spacing: 8

                Row {
                    spacing: 8

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        sourceSize.width: 40
                        sourceSize.height: 40
                        source: root.setup.symbol("checkmark.circle.fill", "Success")
                        Accessible.ignored: true
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, content.width - 28)
                        text: root.setup.texts.readyTitle
                        wrapMode: Text.Wrap
                        color: root.setup.colors.TextPrimary
                        font.family: root.setup.fontFamily
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                }

                Text {
                    width: content.width
                    text: root.setup.texts.readyLead
                    wrapMode: Text.Wrap
                    color: root.setup.colors.TextSecondary
                    font.family: root.setup.fontFamily
                    font.pixelSize: 13
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 12

                WindowButton {
                    objectName: "closeButton"
                    setup: root.setup
                    text: root.setup.texts.close
                    prominent: false
                    onActivated: root.setup.close()
                }

                WindowButton {
                    objectName: "openCorvaneButton"
                    visible: root.setup.showOpenCorvane
                    setup: root.setup
                    text: root.setup.texts.openCorvane
                    prominent: true
                    onActivated: root.setup.openCorvane()
                }
            }
        }
    }
}
