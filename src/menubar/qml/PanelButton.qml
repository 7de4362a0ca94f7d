// A plain button of the panel (no bezel): a tint over its whole target
// while the pointer is over it and a stronger one while it is pressed, a
// focus ring while the keyboard is on it, and Enter, Return or Space to
// press it. Its target is never smaller than 24 x 24; what it shows is
// placed inside it by the user.
import QtQml
import QtQuick

Item {
    id: control
    required property var colors
    property real radius: 6
    property string accessibleName
    property int accessibleRole: Accessible.Button
    property int cursorShape: Qt.ArrowCursor
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed || control.keyPressed
    property bool keyPressed: false
    signal activated()

    implicitWidth: 24
    implicitHeight: 24
    activeFocusOnTab: true
    Accessible.role: control.accessibleRole
    Accessible.name: control.accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: control.activated()

    function isPressKey(key: int): bool {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter;
    }

    // The press happens on release, as with the pointer; a key held down
    // presses once.
    Keys.onPressed: (event) => {
        if (!control.isPressKey(event.key))
            return;
        event.accepted = true;
        if (!event.isAutoRepeat)
            control.keyPressed = true;
    }
    Keys.onReleased: (event) => {
        if (!control.isPressKey(event.key) || event.isAutoRepeat)
            return;
        event.accepted = true;
        if (!control.keyPressed)
            return;
        control.keyPressed = false;
        control.activated();
    }
    onActiveFocusChanged: {
        if (!control.activeFocus)
            control.keyPressed = false;
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: control.cursorShape
        onClicked: control.activated()
    }

    // Over the content, so that filled buttons darken (or, in dark mode,
    // lighten) too.
    Rectangle {
        objectName: "pressTint"
        z: 1
        anchors.fill: parent
        radius: control.radius
        antialiasing: true
        color: control.colors.TextPrimary
        opacity: control.pressed ? 0.18 : control.hovered ? 0.09 : 0
    }

    Rectangle {
        objectName: "focusRing"
        z: 2
        visible: control.activeFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: control.radius + 3
        antialiasing: true
        color: "transparent"
        border.width: 2
        border.color: control.colors.AppPrimary
    }
}
