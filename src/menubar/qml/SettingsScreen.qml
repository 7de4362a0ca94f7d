// The settings screen. Its content comes later; the screen, its header and
// its footer already work.
import QtQml
import QtQuick

Item {
    id: settings
    required property var panel
    implicitHeight: 0
}
