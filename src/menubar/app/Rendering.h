// Picks Qt Quick's renderer for the panel before any window is made: the
// software renderer unless the desktop has a GPU to render on (see
// menubar/model/RenderingChoice.h).
#pragma once

#include "menubar/model/RenderingChoice.h"

namespace corvane::menubar {

// What this process finds about its desktop; needs the Qt application.
RenderingFacts readRenderingFacts();

// Sets the software renderer when the facts call for it; true when it did.
bool chooseRendering();

}  // namespace corvane::menubar
