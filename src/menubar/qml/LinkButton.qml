// A link to a web page: its text and a small outward arrow.
import QtQml
import QtQuick

Item {
    id: link
    required property var panel
    required property string text
    signal activated()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Link
    Accessible.name: link.text
    Accessible.onPressAction: link.activated()

    Row {
        id: row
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

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
