// Settings, the update link when a newer helper is published, and Quit.
import QtQml
import QtQuick
import QtQuick.Controls.Basic

Item {
    id: footer
    required property var panel

    implicitHeight: 20

    Item {
        id: settingsButton
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: footer.panel.settingsTitle

        SymbolImage {
            anchors.centerIn: parent
            panel: footer.panel
            name: footer.panel.screen === 1 ? "gearshape.fill" : "gearshape"
            colorName: footer.panel.screen === 1 ? "TextPrimary" : "TextSecondary"
            size: 13
        }

        MouseArea {
            id: settingsArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: footer.panel.toggleSettings()
        }

        ToolTip.visible: settingsArea.containsMouse
        ToolTip.text: footer.panel.settingsTitle
        ToolTip.delay: 600
    }

    Item {
        id: updateLink
        visible: footer.panel.hasUpdate
        anchors.centerIn: parent
        width: updateRow.implicitWidth
        height: updateRow.implicitHeight
        Accessible.role: Accessible.Link
        Accessible.name: updateText.text

        Row {
            id: updateRow
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                panel: footer.panel
                name: "arrow.down.circle"
                colorName: "AppPrimary"
                size: 11
            }
            Text {
                id: updateText
                text: footer.panel.updateText
                color: footer.panel.colors.AppPrimary
                font.family: footer.panel.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }

        MouseArea {
            id: updateArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: footer.panel.openUpdateLink()
        }

        ToolTip.visible: updateArea.containsMouse
        ToolTip.text: footer.panel.updateHelp
        ToolTip.delay: 600
    }

    Text {
        id: quitText
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: footer.panel.quitText
        color: footer.panel.colors.TextSecondary
        font.family: footer.panel.fontFamily
        font.pixelSize: 11
        Accessible.role: Accessible.Button
        Accessible.name: quitText.text

        MouseArea {
            anchors.fill: parent
            onClicked: footer.panel.quit()
        }
    }
}
