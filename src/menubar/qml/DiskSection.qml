// Free space of the home volume and its usage bar.
import QtQml
import QtQuick

Column {
    id: disk
    required property var panel

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: disk.panel.diskText

    Text {
        x: 4
        width: disk.width - 8
        text: disk.panel.diskText
        wrapMode: Text.Wrap
        color: disk.panel.colors.TextPrimary
        font.family: disk.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Rectangle {
        id: bar
        objectName: "usageBar"
        x: 4
        width: disk.width - 8
        height: 4
        radius: 2
        color: disk.panel.colors.SecondaryBackground

        Rectangle {
            objectName: "usageFill"
            width: Math.max(0, bar.width * disk.panel.usedFraction)
            height: bar.height
            radius: 2
            color: disk.panel.diskLow ? disk.panel.colors.Warning : disk.panel.colors.AppPrimary
        }
    }
}
