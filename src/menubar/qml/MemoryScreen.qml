// The memory screen: pressure and swap, the heaviest applications with
// their Quit buttons, the memory freed here, the low-disk banner and a note
// about quitting.
import QtQml
import QtQuick
import QtQuick.Controls.Basic

Column {
    id: memory
    required property var panel
    // Null while another screen shows.
    readonly property var screen: memory.panel.memoryScreen

    spacing: 12

    // Status card: pressure, and swap from one byte in use.
    Rectangle {
        id: statusCard
        width: memory.width
        height: statusColumn.implicitHeight
        radius: 10
        antialiasing: true
        color: memory.panel.colors.SecondaryBackground

        Column {
            id: statusColumn
            width: statusCard.width

            ValueRow {
                objectName: "pressureRow"
                width: statusColumn.width
                panel: memory.panel
                title: memory.screen ? memory.screen.pressureTitle : ""
                value: memory.screen ? memory.screen.pressureText : ""
                valueColor: memory.screen ? memory.panel.colors[memory.screen.pressureColor]
                                          : memory.panel.colors.TextSecondary
                valueWeight: Font.DemiBold
            }

            Rectangle {
                visible: memory.screen !== null && memory.screen.showSwap
                x: 12
                width: statusColumn.width - 24
                height: 1
                color: memory.panel.colors.TextSecondary
                opacity: 0.25
            }

            ValueRow {
                objectName: "swapRow"
                visible: memory.screen !== null && memory.screen.showSwap
                width: statusColumn.width
                panel: memory.panel
                title: memory.screen ? memory.screen.swapTitle : ""
                value: memory.screen ? memory.screen.swapText : ""
                valueColor: memory.panel.colors.TextSecondary
                valueWeight: Font.Normal
            }
        }
    }

    // The heaviest applications.
    Column {
        width: memory.width
        spacing: 8

        Text {
            x: 4
            width: memory.width - 8
            text: memory.screen ? memory.screen.heavyCaption : ""
            wrapMode: Text.Wrap
            color: memory.panel.colors.TextSecondary
            font.family: memory.panel.fontFamily
            font.pixelSize: 11
        }

        Item {
            objectName: "loading"
            visible: memory.screen !== null && memory.screen.section === 0
            width: memory.width
            height: 16 + 16

            BusyIndicator {
                anchors.centerIn: parent
                running: parent.visible
                width: 16
                height: 16
                padding: 0
                palette.dark: memory.panel.colors.TextSecondary
            }
        }

        Column {
            objectName: "heavyApps"
            visible: memory.screen !== null && memory.screen.section === 1
            width: memory.width
            spacing: 2

            // At most five applications are ever listed.
            HeavyAppRow { width: memory.width; panel: memory.panel; screen: memory.screen; index: 0 }
            HeavyAppRow { width: memory.width; panel: memory.panel; screen: memory.screen; index: 1 }
            HeavyAppRow { width: memory.width; panel: memory.panel; screen: memory.screen; index: 2 }
            HeavyAppRow { width: memory.width; panel: memory.panel; screen: memory.screen; index: 3 }
            HeavyAppRow { width: memory.width; panel: memory.panel; screen: memory.screen; index: 4 }
        }

        Text {
            objectName: "empty"
            visible: memory.screen !== null && memory.screen.section === 2
            x: 4
            width: memory.width - 8
            text: memory.screen ? memory.screen.emptyText : ""
            wrapMode: Text.Wrap
            color: memory.panel.colors.TextSecondary
            font.family: memory.panel.fontFamily
            font.pixelSize: 13
        }
    }

    Text {
        objectName: "freed"
        visible: memory.screen !== null && memory.screen.hasFreed
        x: 4
        width: memory.width - 8
        text: memory.screen ? memory.screen.freedText : ""
        wrapMode: Text.Wrap
        color: memory.panel.colors.Success
        font.family: memory.panel.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    // Low disk: a way into the main application's smart scan.
    Rectangle {
        id: banner
        objectName: "diskBanner"
        visible: memory.screen !== null && memory.screen.showDiskBanner
        width: memory.width
        height: Math.max(bannerText.implicitHeight, bannerAction.implicitHeight) + 18
        radius: 10
        antialiasing: true
        color: Qt.rgba(memory.panel.colors.Warning.r, memory.panel.colors.Warning.g,
                       memory.panel.colors.Warning.b, 0.12)

        SymbolImage {
            id: bannerSymbol
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            panel: memory.panel
            name: "internaldrive.fill"
            colorName: "Warning"
            size: 11
        }

        Text {
            id: bannerText
            anchors.left: bannerSymbol.right
            anchors.leftMargin: 8
            anchors.right: bannerAction.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: memory.screen ? memory.screen.diskLowText : ""
            wrapMode: Text.Wrap
            color: memory.panel.colors.TextPrimary
            font.family: memory.panel.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }

        PanelButton {
            id: bannerAction
            objectName: "bannerAction"
            colors: memory.panel.colors
            // The text keeps its place 12 points in; its padding reaches past.
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: bannerActionText.implicitWidth + 8
            height: Math.max(24, bannerActionText.implicitHeight + 4)
            accessibleName: bannerActionText.text
            onActivated: memory.screen.openSmartScan()

            Text {
                id: bannerActionText
                anchors.centerIn: parent
                text: memory.screen ? memory.screen.diskAction : ""
                color: memory.panel.colors.AppPrimary
                font.family: memory.panel.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }

    Text {
        x: 4
        width: memory.width - 8
        text: memory.screen ? memory.screen.quitNote : ""
        wrapMode: Text.Wrap
        color: memory.panel.colors.TextSecondary
        font.family: memory.panel.fontFamily
        font.pixelSize: 11
    }
}
