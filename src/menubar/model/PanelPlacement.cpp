/*
 * Picks the panel's side of the icon and computes its frame; the edge is an argument, so a new
 * height need not flip the side.
 */
#include "menubar/model/PanelPlacement.h"

#include <algorithm>

namespace corvane::menubar {

PanelEdge choosePanelEdge(const ScreenRect& icon, const ScreenRect& workArea) {
  const int iconCentre = icon.y + icon.height / 2;
  return iconCentre < workArea.y + workArea.height / 2 ? PanelEdge::below : PanelEdge::above;
}

ScreenRect placePanel(const ScreenRect& icon, int panelWidth, int panelHeight, PanelEdge edge,
                      const ScreenRect& workArea) {
  ScreenRect frame{icon.x + icon.width / 2 - panelWidth / 2, 0, panelWidth, panelHeight};
  frame.y = edge == PanelEdge::below ? icon.bottom() + kPanelGap : icon.y - kPanelGap - panelHeight;
  // std::clamp needs its upper bound not below the lower; std::max ensures that when the panel
  // exceeds the area.
  frame.x = std::clamp(frame.x, workArea.x, std::max(workArea.x, workArea.right() - panelWidth));
  frame.y = std::clamp(frame.y, workArea.y, std::max(workArea.y, workArea.bottom() - panelHeight));
  return frame;
}

}  // namespace corvane::menubar
