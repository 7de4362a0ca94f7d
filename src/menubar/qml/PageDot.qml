// One page dot: larger and solid for the current card.
import QtQml
import QtQuick

Item {
    id: dot
    required property var panel
    required property int page

    readonly property bool current: dot.page === dot.panel.currentPage

    visible: dot.page < dot.panel.dots.length
    width: 12
    height: 12
    Accessible.role: Accessible.Button
    Accessible.name: dot.visible ? dot.panel.dots[dot.page] : ""

    Rectangle {
        anchors.centerIn: parent
        // 6 points, 1.25 times that for the current card.
        width: dot.current ? 7.5 : 6
        height: width
        radius: width / 2
        antialiasing: true
        color: dot.current ? dot.panel.colors.TextPrimary : dot.panel.colors.TextSecondary
        opacity: dot.current ? 1.0 : 0.35
    }

    MouseArea {
        anchors.fill: parent
        onClicked: dot.panel.goToPage(dot.page)
    }
}
