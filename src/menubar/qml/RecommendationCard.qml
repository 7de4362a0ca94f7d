// One recommendation: symbol, title and subtitle, and its action button
// (a card without an action, the access card where nothing on the desktop
// can grant access, spends that room on its subtitle), on a tint of the
// card's accent colour.
import QtQml
import QtQuick

Rectangle {
    id: cardView
    objectName: "card"
    required property var panel
    required property var card
    required property int index

    readonly property string accentName: cardView.card.isWarning ? "Warning" : "AppPrimary"
    readonly property color accent: cardView.card.isWarning ? cardView.panel.colors.Warning
                                                            : cardView.panel.colors.AppPrimary

    readonly property bool hasAction: cardView.card.hasAction || false
    implicitHeight: Math.max(texts.implicitHeight, 26, cardView.hasAction ? actionButton.height : 0) + 18

    FontMetrics {
        id: titleMetrics
        font: title.font
    }
    readonly property bool everyTitleWordFits: {
        const words = (cardView.card.title || "").split(/\s+/);
        for (const word of words) {
            if (titleMetrics.advanceWidth(word) > texts.width)
                return false;
        }
        return true;
    }
    radius: 10
    antialiasing: true
    color: Qt.rgba(cardView.accent.r, cardView.accent.g, cardView.accent.b,
                   cardView.card.isWarning ? 0.2 : 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: cardView.card.accessibility || ""

    Rectangle {
        id: iconCircle
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        radius: 13
        color: cardView.panel.colors.Background

        SymbolImage {
            anchors.centerIn: parent
            panel: cardView.panel
            name: cardView.card.icon || ""
            colorName: cardView.accentName
            size: 13
        }
    }

    Column {
        id: texts
        anchors.left: iconCircle.right
        anchors.leftMargin: 10
        anchors.right: cardView.hasAction ? actionButton.left : parent.right
        anchors.rightMargin: cardView.hasAction ? 8 : 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Text {
            id: title
            objectName: "cardTitle"
            width: texts.width
            text: cardView.card.title || ""
            // The theme's size, wrapped between words, so a count is never
            // split. Only a single word wider than the whole column (a count
            // of twenty digits) makes the title smaller instead: letting the
            // renderer fit every title would shrink two-line titles onto one.
            wrapMode: Text.WordWrap
            fontSizeMode: cardView.everyTitleWordFits ? Text.FixedSize : Text.HorizontalFit
            minimumPixelSize: 8
            color: cardView.panel.colors.TextPrimary
            font.family: cardView.panel.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }

        Text {
            objectName: "cardSubtitle"
            width: texts.width
            visible: cardView.card.hasSubtitle || false
            text: cardView.card.subtitle || ""
            wrapMode: Text.Wrap
            color: cardView.panel.colors.TextSecondary
            font.family: cardView.panel.fontFamily
            font.pixelSize: 11
        }
    }

    PanelButton {
        id: actionButton
        objectName: "cardAction"
        visible: cardView.hasAction
        colors: cardView.panel.colors
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: actionText.implicitWidth + 20
        height: Math.max(24, actionText.implicitHeight + 8)
        radius: 7
        accessibleName: actionText.text
        onActivated: cardView.panel.performCard(cardView.index)

        Rectangle {
            anchors.fill: parent
            radius: 7
            antialiasing: true
            color: cardView.accent
        }

        Text {
            id: actionText
            anchors.centerIn: parent
            text: cardView.card.action || ""
            color: "white"
            font.family: cardView.panel.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
