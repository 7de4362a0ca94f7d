// A drawn switch (not a control): a capsule with a white knob.
import QtQml
import QtQuick

Rectangle {
    id: track
    objectName: "previewSwitch"
    required property var setup
    required property bool isOn

    width: 38
    height: 22
    radius: 11
    antialiasing: true
    color: track.isOn ? track.setup.colors.Success
                      : Qt.rgba(track.setup.colors.TextSecondary.r, track.setup.colors.TextSecondary.g,
                                track.setup.colors.TextSecondary.b, 0.35)
    Accessible.ignored: true

    Behavior on color {
        enabled: track.setup.animated
        ColorAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    Item {
        id: knob
        objectName: "previewKnob"
        x: track.isOn ? track.width - width - 2 : 2
        y: 2
        width: 18
        height: 18

        Behavior on x {
            enabled: track.setup.animated
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        // The shadow: black at 0.3, one point down.
        Rectangle {
            y: 1
            width: 18
            height: 18
            radius: 9
            antialiasing: true
            color: Qt.rgba(0, 0, 0, 0.3)
        }

        Rectangle {
            width: 18
            height: 18
            radius: 9
            antialiasing: true
            color: "white"
        }
    }
}
