// The recommendation cards, one at a time, with page dots; paged by drag,
// touchpad, wheel (through the panel's scroll monitor) or the dots.
import QtQml
import QtQuick

Column {
    id: carousel
    required property var panel

    spacing: 8

    Item {
        id: cardArea
        width: carousel.width
        height: card.implicitHeight
        clip: true


        RecommendationCard {
            id: card
            width: cardArea.width
            panel: carousel.panel
            card: carousel.panel.cards.length > 0
                  ? carousel.panel.cards[Math.min(carousel.panel.currentPage, carousel.panel.cards.length - 1)]
                  : ({})
            index: carousel.panel.currentPage
        }

        Connections {
            target: carousel.panel
            function onCurrentPageChanged() {
                if (!carousel.panel.animated)
                    return;
                slide.from = carousel.panel.slidesForward ? cardArea.width : -cardArea.width;
                slide.restart();
            }
        }

        ParallelAnimation {
            id: slide
            property real from: 0
            NumberAnimation { target: card; property: "x"; from: slide.from; to: 0; duration: 280; easing.type: Easing.InOutQuad }
            NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.InOutQuad }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            onEntered: carousel.panel.setHovering(true)
            onExited: carousel.panel.setHovering(false)
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 12
            onActiveChanged: {
                if (!drag.active)
                    carousel.panel.dragEnded(drag.translation.x, drag.translation.y);
            }
        }
    }

    Row {
        id: dots
        visible: carousel.panel.dots.length >= 2
        anchors.horizontalCenter: carousel.horizontalCenter
        spacing: 6

        // At most four recommendations are ever listed.
        PageDot { panel: carousel.panel; page: 0 }
        PageDot { panel: carousel.panel; page: 1 }
        PageDot { panel: carousel.panel; page: 2 }
        PageDot { panel: carousel.panel; page: 3 }
    }
}
