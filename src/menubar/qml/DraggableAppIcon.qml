// The helper's icon, which can be dragged (as a file of the helper's
// program) into the real settings list.
import QtQml
import QtQuick
import QtQuick.Controls.Basic

Image {
    id: icon
    objectName: "dragIcon"
    required property var setup
    required property int size

    width: icon.size
    height: icon.size
    sourceSize.width: icon.size * 2
    sourceSize.height: icon.size * 2
    smooth: true
    source: icon.setup.appIcon

    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: ({ "text/uri-list": icon.setup.appUrl })
    Drag.imageSource: icon.setup.appIcon
    Drag.hotSpot.x: icon.size / 2
    Drag.hotSpot.y: icon.size / 2
    Drag.active: dragArea.drag.active

    // What the pointer moves; the icon itself stays in its row.
    Item {
        id: dragProxy
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.OpenHandCursor
        drag.target: dragProxy
    }

    ToolTip.visible: dragArea.containsMouse
    ToolTip.text: icon.setup.appFileName
    ToolTip.delay: 600
}
