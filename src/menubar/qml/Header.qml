// The header: the title on the main screen, a back button on the others,
// and the version label.
import QtQml
import QtQuick

Item {
    id: header
    required property var panel

    implicitHeight: Math.max(titleText.visible ? titleText.implicitHeight : 0,
                             backButton.visible ? backButton.implicitHeight : 0,
                             versionText.implicitHeight)

    Text {
        id: titleText
        visible: header.panel.screen === 0
        x: 4
        width: header.width - 8 - versionText.implicitWidth - 8
        text: header.panel.title
        wrapMode: Text.Wrap
        color: header.panel.colors.TextPrimary
        font.family: header.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    PanelButton {
        id: backButton
        objectName: "backButton"
        visible: header.panel.screen !== 0
        colors: header.panel.colors
        // The label keeps its place 4 points in; the target reaches past it.
        x: 0
        implicitWidth: backRow.implicitWidth + 8
        implicitHeight: Math.max(24, backRow.implicitHeight + 4)
        width: implicitWidth
        height: implicitHeight
        accessibleName: header.panel.backAccessibility
        onActivated: header.panel.back()

        Row {
            id: backRow
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                panel: header.panel
                name: "chevron.left"
                colorName: "TextPrimary"
                size: 11
            }
            Text {
                id: backText
                text: header.panel.screenTitle
                color: header.panel.colors.TextPrimary
                font.family: header.panel.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }

    Text {
        id: versionText
        anchors.right: header.right
        anchors.rightMargin: 4
        // On the title's baseline, or centred on the back button.
        y: titleText.visible ? titleText.y + titleText.baselineOffset - versionText.baselineOffset
                             : backButton.y + (backButton.height - versionText.height) / 2
        text: header.panel.versionLabel
        color: header.panel.colors.TextSecondary
        font.family: header.panel.fontFamily
        font.pixelSize: 11
        Accessible.name: header.panel.versionLabel
    }
}
