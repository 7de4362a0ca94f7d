// The full-width button that opens the main application.
import QtQml
import QtQuick

Rectangle {
    id: button
    required property var panel

    implicitHeight: 30
    radius: 8
    color: Qt.rgba(button.panel.colors.AppPrimary.r, button.panel.colors.AppPrimary.g,
                   button.panel.colors.AppPrimary.b, 0.12)
    Accessible.role: Accessible.Button
    Accessible.name: label.text

    Text {
        id: label
        anchors.centerIn: parent
        text: button.panel.openMainAppText
        color: button.panel.colors.AppPrimary
        font.family: button.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.panel.openMainApp()
    }
}
