// A symbol drawn in a named theme colour.
import QtQml
import QtQuick

Image {
    id: symbol
    required property var panel
    required property string name
    required property string colorName
    property int size: 12

    width: size
    height: size
    sourceSize.width: size * 2
    sourceSize.height: size * 2
    smooth: true
    source: symbol.name === "" ? "" : symbol.panel.symbol(symbol.name, symbol.colorName)
    Accessible.ignored: true
}
