/*
 * Decides the renderer from facts gathered beforehand, testing the user's own choice first so that
 * it outranks every other fact.
 */
#include "menubar/model/RenderingChoice.h"

namespace corvane::menubar {

bool useSoftwareRendering(const RenderingFacts& facts) {
  if (facts.chosenByUser) return false;
  if (facts.softwareGlForced || !facts.hasRenderNode) return true;
  const bool desktop = facts.platform == "xcb" || facts.platform.starts_with("wayland");
  return !desktop || !facts.displayRendersDirectly;
}

}  // namespace corvane::menubar
