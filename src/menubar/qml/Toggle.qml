// A small on/off switch in the accent colour.
import QtQml
import QtQuick

Rectangle {
    id: toggle
    required property var panel
    required property bool checked
    required property string accessibleName
    signal toggled(bool on)

    width: 32
    height: 18
    radius: 9
    antialiasing: true
    color: toggle.checked ? toggle.panel.colors.AppPrimary
                          : Qt.rgba(toggle.panel.colors.TextSecondary.r, toggle.panel.colors.TextSecondary.g,
                                    toggle.panel.colors.TextSecondary.b, 0.35)
    Accessible.role: Accessible.CheckBox
    Accessible.name: toggle.accessibleName
    Accessible.checkable: true
    Accessible.checked: toggle.checked
    Accessible.onToggleAction: toggle.toggled(!toggle.checked)
    Accessible.onPressAction: toggle.toggled(!toggle.checked)

    Rectangle {
        x: toggle.checked ? toggle.width - width - 2 : 2
        y: 2
        width: 14
        height: 14
        radius: 7
        antialiasing: true
        color: "white"
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        onClicked: toggle.toggled(!toggle.checked)
    }
}
