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
        objectName: "cardArea"
        // The tallest card's height: paging between cards of different
        // heights moves nothing below them (the dots, the footer) and never
        // resizes the panel. At most four recommendations are ever listed;
        // each is laid out unseen here, only to be measured.
        readonly property int count: carousel.panel.cards.length

        width: carousel.width
        height: Math.max(card.implicitHeight,
                         cardArea.count > 0 ? measure0.implicitHeight : 0,
                         cardArea.count > 1 ? measure1.implicitHeight : 0,
                         cardArea.count > 2 ? measure2.implicitHeight : 0,
                         cardArea.count > 3 ? measure3.implicitHeight : 0)
        clip: true

        RecommendationCard {
            id: measure0
            objectName: "cardMeasure"
            visible: false
            width: cardArea.width
            panel: carousel.panel
            index: 0
            card: cardArea.count > 0 ? carousel.panel.cards[0] : ({})
        }
        RecommendationCard {
            id: measure1
            objectName: "cardMeasure"
            visible: false
            width: cardArea.width
            panel: carousel.panel
            index: 1
            card: cardArea.count > 1 ? carousel.panel.cards[1] : ({})
        }
        RecommendationCard {
            id: measure2
            objectName: "cardMeasure"
            visible: false
            width: cardArea.width
            panel: carousel.panel
            index: 2
            card: cardArea.count > 2 ? carousel.panel.cards[2] : ({})
        }
        RecommendationCard {
            id: measure3
            objectName: "cardMeasure"
            visible: false
            width: cardArea.width
            panel: carousel.panel
            index: 3
            card: cardArea.count > 3 ? carousel.panel.cards[3] : ({})
        }

        RecommendationCard {
            id: card
            width: cardArea.width
            height: cardArea.height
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
            objectName: "cardSlide"
            property real from: 0
            NumberAnimation { target: card; property: "x"; from: slide.from; to: 0; duration: 280; easing.type: Easing.InOutQuad }
            NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.InOutQuad }
        }

        // A handler, not an area over the card: the card's own button keeps
        // its hover tint while the pointer is over it.
        HoverHandler {
            id: hover
            onHoveredChanged: carousel.panel.setHovering(hover.hovered)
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
        // The 24-point targets touch; the dots stay 6 points across.
        spacing: 0

        // At most four recommendations are ever listed.
        PageDot { panel: carousel.panel; page: 0 }
        PageDot { panel: carousel.panel; page: 1 }
        PageDot { panel: carousel.panel; page: 2 }
        PageDot { panel: carousel.panel; page: 3 }
    }
}
