// The memory screen. Its content comes later; entering and leaving it
// already reach their hooks.
import QtQml
import QtQuick

Item {
    id: memory
    required property var panel
    implicitHeight: 0
}
