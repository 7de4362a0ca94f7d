// A titled value on one line: the title on the leading side, the value on
// the trailing side, read as one element.
import QtQml
import QtQuick

Item {
    id: row
    required property var panel
    required property string title
    required property string value
    required property color valueColor
    required property int valueWeight

    implicitHeight: Math.max(titleText.implicitHeight, valueText.implicitHeight) + 20
    Accessible.role: Accessible.StaticText
    Accessible.name: row.title + " " + row.value

    Text {
        id: titleText
        x: 12
        width: Math.min(implicitWidth, row.width - 24 - 8 - valueText.implicitWidth)
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        elide: Text.ElideRight
        color: row.panel.colors.TextPrimary
        font.family: row.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Text {
        id: valueText
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        color: row.valueColor
        font.family: row.panel.fontFamily
        font.pixelSize: 13
        font.weight: row.valueWeight
    }
}
