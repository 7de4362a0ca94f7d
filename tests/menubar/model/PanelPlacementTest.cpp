#include "menubar/model/PanelPlacement.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

const ScreenRect kScreen{0, 0, 1920, 1080};

TEST(PanelPlacement, EdgeFollowsTheHalfOfTheScreenTheIconIsIn) {
  EXPECT_EQ(choosePanelEdge({1800, 0, 24, 24}, kScreen), PanelEdge::below);
  EXPECT_EQ(choosePanelEdge({1800, 1056, 24, 24}, kScreen), PanelEdge::above);
  // A tray on the left or right edge: by where the icon sits on it.
  EXPECT_EQ(choosePanelEdge({0, 100, 24, 24}, kScreen), PanelEdge::below);
  EXPECT_EQ(choosePanelEdge({0, 900, 24, 24}, kScreen), PanelEdge::above);
  // A work area that starts below a top panel of another screen.
  EXPECT_EQ(choosePanelEdge({10, 1100, 24, 24}, {0, 1080, 1920, 1080}), PanelEdge::below);
}

TEST(PanelPlacement, KeepsTheEdgeNextToTheIconAtEveryHeight) {
  struct Row {
    ScreenRect icon;
    int height;
    PanelEdge edge;
    ScreenRect expected;
  };
  const Row rows[] = {
      // Bottom tray: the bottom edge stays 4 above the icon, the top moves.
      {{1000, 1056, 24, 24}, 300, PanelEdge::above, {862, 752, 300, 300}},
      {{1000, 1056, 24, 24}, 410, PanelEdge::above, {862, 642, 300, 410}},
      {{1000, 1056, 24, 24}, 180, PanelEdge::above, {862, 872, 300, 180}},
      // Top tray: the top edge stays 4 under the icon.
      {{1000, 0, 24, 24}, 300, PanelEdge::below, {862, 28, 300, 300}},
      {{1000, 0, 24, 24}, 410, PanelEdge::below, {862, 28, 300, 410}},
      // Kept on the screen at either side.
      {{1900, 0, 20, 24}, 300, PanelEdge::below, {1620, 28, 300, 300}},
      {{0, 1056, 24, 24}, 300, PanelEdge::above, {0, 752, 300, 300}},
      // Taller than the room beside the icon: its top stays on screen.
      {{1000, 1056, 24, 24}, 1200, PanelEdge::above, {862, 0, 300, 1200}},
  };
  for (const auto& row : rows) {
    const ScreenRect frame = placePanel(row.icon, 300, row.height, row.edge, kScreen);
    EXPECT_EQ(frame, row.expected) << row.icon.x << "," << row.icon.y << " h" << row.height;
  }
}

}  // namespace
}  // namespace corvane::menubar
