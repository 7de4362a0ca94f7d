// One heavy application: icon, name (cut at the end), its memory, and a
// Quit button that a spinner of the same width replaces while it closes.
import QtQml
import QtQuick

Item {
    id: heavyRow
    objectName: "heavyAppRow"
    required property var panel
    required property var screen
    required property int index
    readonly property var row: heavyRow.screen !== null && heavyRow.index < heavyRow.screen.rows.length
                               ? heavyRow.screen.rows[heavyRow.index]
                               : ({ pid: 0, name: "", size: "", icon: "", closing: false })

    visible: heavyRow.screen !== null && heavyRow.index < heavyRow.screen.rows.length
    implicitHeight: Math.max(20, nameText.implicitHeight, action.height) + 8
    Accessible.role: Accessible.Grouping
    Accessible.name: heavyRow.row.name + " " + heavyRow.row.size

    Image {
        id: icon
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        sourceSize.width: 40
        sourceSize.height: 40
        smooth: true
        source: heavyRow.row.icon
        Accessible.ignored: true
    }

    Text {
        id: nameText
        objectName: "heavyAppName"
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: sizeText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: heavyRow.row.name
        elide: Text.ElideRight
        maximumLineCount: 1
        color: heavyRow.panel.colors.TextPrimary
        font.family: heavyRow.panel.fontFamily
        font.pixelSize: 13
    }

    Text {
        id: sizeText
        anchors.right: action.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: heavyRow.row.size
        color: heavyRow.panel.colors.TextSecondary
        font.family: heavyRow.panel.fontFamily
        font.pixelSize: 11
    }

    // The Quit button, or the spinner that takes its place: both 58 wide.
    Item {
        id: action
        objectName: "heavyAppAction"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(58, quitLabel.implicitWidth + 16)
        height: Math.max(24, quitLabel.implicitHeight + 6)

        PanelButton {
            objectName: "quitButton"
            visible: !heavyRow.row.closing
            colors: heavyRow.panel.colors
            anchors.fill: parent
            radius: 6
            accessibleName: quitLabel.text
            onActivated: heavyRow.screen.quit(heavyRow.row.pid)

            Rectangle {
                anchors.fill: parent
                radius: 6
                antialiasing: true
                color: Qt.rgba(heavyRow.panel.colors.AppPrimary.r, heavyRow.panel.colors.AppPrimary.g,
                               heavyRow.panel.colors.AppPrimary.b, 0.12)
            }

            Text {
                id: quitLabel
                anchors.centerIn: parent
                text: heavyRow.screen ? heavyRow.screen.quitText : ""
                color: heavyRow.panel.colors.AppPrimary
                font.family: heavyRow.panel.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }

        Spinner {
            objectName: "closingSpinner"
            visible: heavyRow.row.closing
            anchors.centerIn: parent
            width: 16
            height: 16
            color: heavyRow.panel.colors.TextSecondary
        }
    }
}
