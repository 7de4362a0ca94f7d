// A large window button: filled with the accent colour when prominent,
// else a quiet bordered one.
import QtQml
import QtQuick

Rectangle {
    id: button
    required property var setup
    required property string text
    required property bool prominent
    signal activated()

    implicitWidth: Math.max(label.implicitWidth + 28, 80)
    implicitHeight: label.implicitHeight + 14
    width: implicitWidth
    height: implicitHeight
    radius: 7
    antialiasing: true
    color: button.prominent ? button.setup.colors.AppPrimary : button.setup.colors.SecondaryBackground
    border.width: button.prominent ? 0 : 1
    border.color: Qt.rgba(button.setup.colors.TextSecondary.r, button.setup.colors.TextSecondary.g,
                          button.setup.colors.TextSecondary.b, 0.3)
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: button.activated()

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: button.prominent ? "white" : button.setup.colors.TextPrimary
        font.family: button.setup.fontFamily
        font.pixelSize: 13
        font.weight: button.prominent ? Font.DemiBold : Font.Medium
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.activated()
    }
}
