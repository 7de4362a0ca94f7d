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
        width: 6
        height: 6
        radius: 3
        scale: dot.current ? 1.25 : 1.0
        color: dot.current ? dot.panel.colors.TextPrimary : dot.panel.colors.TextSecondary
        opacity: dot.current ? 1.0 : 0.35
    }

    MouseArea {
        anchors.fill: parent
        onClicked: dot.panel.goToPage(dot.page)
    }
}
