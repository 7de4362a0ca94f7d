// A control's hover help: its text in a small box over the control once the
// pointer has rested on it for a moment, kept inside the window. Drawn by
// the panel itself, so the panel needs no control library.
import QtQml
import QtQuick

Rectangle {
    id: help
    required property Item target
    required property var colors
    required property string fontFamily
    property string text
    // The owner's hover state.
    property bool hovered: false

    objectName: "hoverHelp"
    // Over everything else in the window, never cut by an ancestor's clip.
    parent: help.target.Window.contentItem
    z: 1000
    visible: false
    width: Math.min(label.implicitWidth + 12, help.parent ? help.parent.width - 8 : 200)
    height: label.implicitHeight + 8
    radius: 5
    color: help.colors.Surface
    border.width: 1
    border.color: help.colors.SecondaryBackground

    function place() {
        if (!help.parent)
            return;
        const at = help.target.mapToItem(help.parent, help.target.width / 2, 0);
        help.x = Math.max(4, Math.min(at.x - help.width / 2, help.parent.width - help.width - 4));
        // Above the control, or below it where there is no room above.
        const above = at.y - help.height - 4;
        help.y = above >= 4 ? above : at.y + help.target.height + 4;
    }

    onHoveredChanged: {
        if (help.hovered && help.text.length > 0) {
            delay.restart();
        } else {
            delay.stop();
            help.visible = false;
        }
    }

    Timer {
        id: delay
        interval: 600
        onTriggered: {
            help.place();
            help.visible = true;
        }
    }

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(label.implicitWidth, help.width - 12)
        text: help.text
        wrapMode: Text.Wrap
        color: help.colors.TextPrimary
        font.family: help.fontFamily
        font.pixelSize: 11
    }
}
