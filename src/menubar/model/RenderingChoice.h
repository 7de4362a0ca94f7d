// Whether the panel draws with Qt Quick's software renderer. A small panel
// gains nothing from a GPU it does not have: without one, OpenGL means a
// software rasteriser that costs about 100 MB and a busy core for a
// spinner, where the software renderer draws the same in a few MB.
#pragma once

#include <string>

namespace corvane::menubar {

struct RenderingFacts {
  bool chosenByUser = false;   // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set
  bool softwareGlForced = false;  // LIBGL_ALWAYS_SOFTWARE asks for the rasteriser
  std::string platform;        // Qt's platform plugin: "xcb", "wayland", "offscreen", ...
  bool hasRenderNode = false;  // a GPU render node (/dev/dri/renderD*) we may open
  // The display server hands out direct rendering (an X server with DRI3
  // or DRI2; a Wayland compositor always does). Xvfb and remote X do not.
  bool displayRendersDirectly = false;
};

// True unless the user chose a backend or the desktop has a GPU the panel
// can render on.
bool useSoftwareRendering(const RenderingFacts& facts);

}  // namespace corvane::menubar
