// One page dot: larger and solid for the current card, in a 24 x 24
// target.
import QtQml
import QtQuick

PanelButton {
    id: dot
    required property var panel
    required property int page

    readonly property bool current: dot.page === dot.panel.currentPage

    colors: dot.panel.colors
    visible: dot.page < dot.panel.dots.length
    radius: 12
    accessibleName: dot.visible ? dot.panel.dots[dot.page] : ""
    onActivated: dot.panel.goToPage(dot.page)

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
}
