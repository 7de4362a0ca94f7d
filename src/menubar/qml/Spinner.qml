// An indeterminate spinner: eight dots round a circle, the brightest one
// stepping on ten times a second. Stepping (rather than a smooth turn)
// redraws a 16-point square ten times a second instead of the whole
// window sixty times; it turns only while its window is on screen.
import QtQml
import QtQuick

Item {
    id: spinner
    required property color color
    // Which dot is brightest, 0 to 7.
    property int step: 0
    readonly property bool running: spinner.visible && spinner.Window.visibility !== Window.Hidden

    // One dot at its place on the circle; the ones behind the brightest
    // fade out.
    component Dot: Rectangle {
        required property int slot
        required property int step
        required property real size

        readonly property real angle: slot * Math.PI / 4 - Math.PI / 2
        readonly property int age: (step - slot + 8) % 8

        width: size / 5
        height: width
        radius: width / 2
        antialiasing: true
        x: size / 2 + Math.cos(angle) * (size / 2 - width / 2) - width / 2
        y: size / 2 + Math.sin(angle) * (size / 2 - width / 2) - width / 2
        opacity: 1.0 - age / 8 * 0.85
    }

    implicitWidth: 16
    implicitHeight: 16

    Timer {
        interval: 100
        repeat: true
        running: spinner.running
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }

    Dot { slot: 0; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 1; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 2; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 3; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 4; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 5; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 6; step: spinner.step; size: spinner.width; color: spinner.color }
    Dot { slot: 7; step: spinner.step; size: spinner.width; color: spinner.color }
}
