// Where the panel stands next to the status item: under it for a tray at
// the top of the screen, above it for one at the bottom, and on the same
// edge for as long as the panel is open, however its height changes.
#pragma once

#include <optional>

namespace corvane::menubar {

// A rectangle in screen pixels; right and bottom are exclusive.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The panel hangs from the icon's bottom edge (below) or stands on its top
// edge (above).
enum class PanelEdge { below, above };

// The gap between the icon and the panel.
inline constexpr int kPanelGap = 4;

// The edge for an icon: below when its centre lies in the upper half of
// the screen's work area, else above.
PanelEdge choosePanelEdge(const ScreenRect& icon, const ScreenRect& workArea);

// The panel's frame: centred on the icon, `kPanelGap` from its edge, kept
// inside the work area (when it is taller than the area, its top stays
// on screen).
ScreenRect placePanel(const ScreenRect& icon, int panelWidth, int panelHeight, PanelEdge edge,
                      const ScreenRect& workArea);

}  // namespace corvane::menubar
