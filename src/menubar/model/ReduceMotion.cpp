/*
 * Turns the portal's number into an answer, leaving unknown values without one.
 */
#include "menubar/model/ReduceMotion.h"

namespace corvane::menubar {

std::optional<bool> reduceMotionFromPortal(std::uint32_t value) {
  if (value == 1) return true;
  if (value == 0) return false;
  return std::nullopt;
}

}  // namespace corvane::menubar
