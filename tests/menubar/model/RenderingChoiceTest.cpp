#include "menubar/model/RenderingChoice.h"

#include <gtest/gtest.h>

namespace corvane::menubar {
namespace {

TEST(RenderingChoice, SoftwareUnlessTheDesktopHasAGpuToRenderOn) {
  struct Row {
    RenderingFacts facts;
    bool software;
  };
  const Row rows[] = {
      // A desktop with a GPU: Qt's own choice.
      {{.platform = "xcb", .hasRenderNode = true, .displayRendersDirectly = true}, false},
      {{.platform = "wayland", .hasRenderNode = true, .displayRendersDirectly = true}, false},
      {{.platform = "wayland-egl", .hasRenderNode = true, .displayRendersDirectly = true}, false},
      // No GPU, or an X server that cannot hand it out (Xvfb, remote X).
      {{.platform = "xcb", .hasRenderNode = false, .displayRendersDirectly = true}, true},
      {{.platform = "xcb", .hasRenderNode = true, .displayRendersDirectly = false}, true},
      {{.platform = "wayland", .hasRenderNode = false, .displayRendersDirectly = true}, true},
      {{.platform = "offscreen", .hasRenderNode = true, .displayRendersDirectly = false}, true},
      // The rasteriser asked for by name.
      {{.softwareGlForced = true, .platform = "xcb", .hasRenderNode = true, .displayRendersDirectly = true},
       true},
      // The user's own backend wins either way.
      {{.chosenByUser = true, .platform = "xcb"}, false},
      {{.chosenByUser = true, .platform = "offscreen"}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(useSoftwareRendering(row.facts), row.software)
        << row.facts.platform << " node " << row.facts.hasRenderNode << " direct "
        << row.facts.displayRendersDirectly;
}

}  // namespace
}  // namespace corvane::menubar
