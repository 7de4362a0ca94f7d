// The full-width button that opens the main application.
import QtQml
import QtQuick

PanelButton {
    id: button
    objectName: "openMainApp"
    required property var panel

    colors: button.panel.colors
    implicitHeight: 30
    radius: 8
    accessibleName: label.text
    onActivated: button.panel.openMainApp()

    Rectangle {
        anchors.fill: parent
        radius: 8
        antialiasing: true
        color: Qt.rgba(button.panel.colors.AppPrimary.r, button.panel.colors.AppPrimary.g,
                       button.panel.colors.AppPrimary.b, 0.12)
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: button.panel.openMainAppText
        color: button.panel.colors.AppPrimary
        font.family: button.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
}
