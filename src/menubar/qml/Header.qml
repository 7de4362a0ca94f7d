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

    Item {
        id: backButton
        visible: header.panel.screen !== 0
        x: 4
        implicitWidth: backRow.implicitWidth
        implicitHeight: backRow.implicitHeight
        width: implicitWidth
        height: implicitHeight
        Accessible.role: Accessible.Button
        Accessible.name: header.panel.backAccessibility

        Row {
            id: backRow
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                panel: header.panel
                name: "chevron.left"
                colorName: "TextPrimary"
                size: 11
            }
            Text {
                text: header.panel.screenTitle
                color: header.panel.colors.TextPrimary
                font.family: header.panel.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: header.panel.back()
        }
    }

    Text {
        id: versionText
        anchors.right: header.right
        anchors.rightMargin: 4
        anchors.baseline: titleText.visible ? titleText.baseline : undefined
        text: header.panel.versionLabel
        color: header.panel.colors.TextSecondary
        font.family: header.panel.fontFamily
        font.pixelSize: 11
        Accessible.name: header.panel.versionLabel
    }
}
