// The panel: header, the current screen, a divider and the footer, in a
// 300-point column that takes the height of its content.
import QtQml
import QtQuick

Rectangle {
    id: root
    required property var panel

    width: 300
    height: implicitHeight
    implicitHeight: column.implicitHeight + 24
    color: root.panel.colors.Background

    // The keys: Escape closes the panel, the arrows page the cards, Tab and
    // Shift-Tab move between the buttons (each presses with Enter or
    // Space). Focus starts here, on no button, each time the panel opens.
    focus: true
    Keys.onEscapePressed: root.panel.close()
    Keys.onLeftPressed: root.panel.pageBy(-1)
    Keys.onRightPressed: root.panel.pageBy(1)

    Connections {
        target: root.panel
        function onOpened() {
            root.forceActiveFocus();
        }
    }

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        Header {
            width: column.width
            panel: root.panel
        }

        Carousel {
            width: column.width
            panel: root.panel
            visible: root.panel.screen === 0 && root.panel.cards.length > 0
        }

        DiskSection {
            width: column.width
            panel: root.panel
            visible: root.panel.screen === 0
        }

        ScanLine {
            width: column.width
            panel: root.panel
            visible: root.panel.screen === 0 && root.panel.scanKind !== 1
        }

        OpenMainAppButton {
            width: column.width
            panel: root.panel
            visible: root.panel.screen === 0 && root.panel.showOpenMainApp
        }

        // The other two screens are built only while they show.
        Loader {
            objectName: "settingsScreenLoader"
            width: column.width
            active: root.panel.screen === 1
            visible: active
            Component.onCompleted: setSource("SettingsScreen.qml", { panel: root.panel })
        }

        Loader {
            objectName: "memoryScreenLoader"
            width: column.width
            active: root.panel.screen === 2
            visible: active
            Component.onCompleted: setSource("MemoryScreen.qml", { panel: root.panel })
        }

        Rectangle {
            width: column.width
            height: 1
            color: root.panel.colors.SecondaryBackground
        }

        Footer {
            width: column.width
            panel: root.panel
        }
    }
}
