// A link to a web page: its text and a small outward arrow.
import QtQml
import QtQuick

PanelButton {
    id: link
    required property var panel
    required property string text

    colors: link.panel.colors
    accessibleRole: Accessible.Link
    accessibleName: link.text
    cursorShape: Qt.PointingHandCursor
    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(24, row.implicitHeight + 4)
    width: implicitWidth
    height: implicitHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            color: link.panel.colors.TextSecondary
            font.family: link.panel.fontFamily
            font.pixelSize: 11
        }

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            panel: link.panel
            name: "arrow.up.right"
            colorName: "TextSecondary"
            size: 8
        }
    }
}
