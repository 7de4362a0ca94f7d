// The main application's last scan: a spinner while it scans, else what it
// found and when.
import QtQml
import QtQuick

Item {
    id: scan
    required property var panel

    implicitHeight: scan.panel.scanKind === 2 ? Math.max(spinner.height, scanningText.implicitHeight)
                                              : resultText.implicitHeight

    Spinner {
        id: spinner
        objectName: "scanSpinner"
        visible: scan.panel.scanKind === 2
        x: 4
        width: 16
        height: 16
        anchors.verticalCenter: parent.verticalCenter
        // The secondary text colour: it shows on a light and a dark panel.
        color: scan.panel.colors.TextSecondary
    }

    Text {
        id: scanningText
        visible: scan.panel.scanKind === 2
        anchors.left: spinner.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: scan.panel.scanText
        wrapMode: Text.Wrap
        color: scan.panel.colors.TextPrimary
        font.family: scan.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Text {
        id: resultText
        visible: scan.panel.scanKind === 0
        x: 4
        width: scan.width - 8 - (dateText.visible ? dateText.implicitWidth + 8 : 0)
        text: scan.panel.scanText
        wrapMode: Text.Wrap
        color: scan.panel.colors.TextPrimary
        font.family: scan.panel.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Text {
        id: dateText
        visible: scan.panel.scanKind === 0 && scan.panel.scanDate !== ""
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.baseline: resultText.baseline
        text: scan.panel.scanDate
        color: scan.panel.colors.TextSecondary
        font.family: scan.panel.fontFamily
        font.pixelSize: 11
    }
}
