// The imitated switch with its label, which shows only while it is on.
import QtQml
import QtQuick

Row {
    id: preview
    required property var setup

    spacing: 8

    Text {
        objectName: "previewLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: preview.setup.texts.turnOn
        color: preview.setup.colors.Success
        font.family: preview.setup.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        opacity: preview.setup.switchOn ? 1 : 0

        Behavior on opacity {
            enabled: preview.setup.animated
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }

    PreviewSwitch {
        anchors.verticalCenter: parent.verticalCenter
        setup: preview.setup
        isOn: preview.setup.switchOn
    }
}
