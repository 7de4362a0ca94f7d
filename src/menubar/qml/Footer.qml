// Settings, the update link when a newer helper is published, and Quit.
// The gear and Quit keep their size; the link takes the room between them,
// centred, and wraps onto more lines when the version is long.
import QtQml
import QtQuick

Item {
    id: footer
    required property var panel

    implicitHeight: Math.max(settingsButton.height, quitButton.height,
                             updateLink.visible ? updateLink.height : 0)

    PanelButton {
        id: settingsButton
        objectName: "settingsButton"
        colors: footer.panel.colors
        // The gear's centre stays 14 points in, as in a 20-point frame
        // inset by 4.
        x: 2
        anchors.verticalCenter: parent.verticalCenter
        accessibleName: footer.panel.settingsTitle
        onActivated: footer.panel.toggleSettings()

        SymbolImage {
            anchors.centerIn: parent
            panel: footer.panel
            name: footer.panel.screen === 1 ? "gearshape.fill" : "gearshape"
            colorName: footer.panel.screen === 1 ? "TextPrimary" : "TextSecondary"
            size: 13
        }

        HoverHelp {
            objectName: "settingsHelp"
            target: settingsButton
            colors: footer.panel.colors
            fontFamily: footer.panel.fontFamily
            text: footer.panel.settingsTitle
            hovered: settingsButton.hovered
        }
    }

    PanelButton {
        id: updateLink
        objectName: "updateLink"
        // The room between the gear and Quit, 8 points clear of each.
        readonly property real roomStart: settingsButton.x + settingsButton.width + 8
        readonly property real room: quitButton.x - 8 - roomStart

        visible: footer.panel.hasUpdate
        colors: footer.panel.colors
        accessibleRole: Accessible.Link
        accessibleName: footer.panel.updateText
        cursorShape: Qt.PointingHandCursor
        width: Math.min(updateLink.room, updateRow.implicitWidth + 8)
        height: Math.max(24, updateRow.implicitHeight + 6)
        x: updateLink.roomStart + (updateLink.room - updateLink.width) / 2
        anchors.verticalCenter: parent.verticalCenter
        onActivated: footer.panel.openUpdateLink()

        Row {
            id: updateRow
            anchors.centerIn: parent
            spacing: 4

            SymbolImage {
                id: updateSymbol
                anchors.verticalCenter: parent.verticalCenter
                panel: footer.panel
                name: "arrow.down.circle"
                colorName: "AppPrimary"
                size: 11
            }

            Text {
                id: updateText
                objectName: "updateText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(updateText.implicitWidth, updateLink.room - 8 - updateSymbol.width - updateRow.spacing)
                // The version as stored, with a place to break after each
                // dot (an invisible zero-width space): a long one wraps
                // between its parts.
                text: footer.panel.updateText.replace(/\./g, ".\u200B")
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                horizontalAlignment: Text.AlignHCenter
                color: footer.panel.colors.AppPrimary
                font.family: footer.panel.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }

        HoverHelp {
            objectName: "updateHelp"
            target: updateLink
            colors: footer.panel.colors
            fontFamily: footer.panel.fontFamily
            text: footer.panel.updateHelp
            hovered: updateLink.hovered
        }
    }

    PanelButton {
        id: quitButton
        objectName: "quitHelper"
        colors: footer.panel.colors
        // The word keeps its place 4 points in from the edge; its padding
        // reaches into the panel's margin.
        anchors.right: parent.right
        anchors.rightMargin: -2
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(24, quitText.implicitWidth + 12)
        accessibleName: footer.panel.quitText
        onActivated: footer.panel.quit()

        Text {
            id: quitText
            anchors.centerIn: parent
            text: footer.panel.quitText
            color: footer.panel.colors.TextSecondary
            font.family: footer.panel.fontFamily
            font.pixelSize: 11
        }
    }
}
