// A button drawn as its text alone (no bezel), with its padding as target.
import QtQml
import QtQuick

PanelButton {
    id: button
    required property string text
    required property color textColor
    required property string fontFamily
    required property int pixelSize
    required property int weight
    // The text's baseline, for rows that line texts up on it.
    readonly property real textBaseline: label.y + label.baselineOffset

    accessibleName: button.text
    cursorShape: Qt.PointingHandCursor
    implicitWidth: label.implicitWidth + 8
    implicitHeight: Math.max(24, label.implicitHeight + 4)
    width: implicitWidth
    height: implicitHeight
    baselineOffset: button.textBaseline

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: button.textColor
        font.family: button.fontFamily
        font.pixelSize: button.pixelSize
        font.weight: button.weight
    }
}
