// A small on/off switch in the accent colour, in a target of 24 points or
// more.
import QtQml
import QtQuick

PanelButton {
    id: toggle
    required property var panel
    required property bool checked
    signal toggled(bool on)

    colors: toggle.panel.colors
    width: 36
    height: 24
    radius: 12
    accessibleRole: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: toggle.checked
    Accessible.onToggleAction: toggle.toggled(!toggle.checked)
    onActivated: toggle.toggled(!toggle.checked)

    Rectangle {
        id: track
        anchors.centerIn: parent
        width: 32
        height: 18
        radius: 9
        antialiasing: true
        color: toggle.checked ? toggle.panel.colors.AppPrimary
                              : Qt.rgba(toggle.panel.colors.TextSecondary.r, toggle.panel.colors.TextSecondary.g,
                                        toggle.panel.colors.TextSecondary.b, 0.35)

        Rectangle {
            x: toggle.checked ? track.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            antialiasing: true
            color: "white"
        }
    }
}
