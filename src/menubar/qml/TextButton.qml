// A button drawn as its text alone (no bezel).
import QtQml
import QtQuick

Text {
    id: button
    required property color textColor
    required property string fontFamily
    required property int pixelSize
    required property int weight
    signal activated()

    color: button.textColor
    font.family: button.fontFamily
    font.pixelSize: button.pixelSize
    font.weight: button.weight
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: button.activated()

    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
