/*
 * Turns a measurement state into its text and back, both directions sharing one set of spellings.
 */
#include "records/DevToolCacheMeasurement.h"

namespace corvane::records {

using State = DevToolCacheMeasurement::State;

std::string_view rawValue(State state) {
  switch (state) {
    case State::measured: return "measured";
    case State::missing: return "missing";
    case State::unavailable: return "unavailable";
  }
  return "unavailable";
}

std::optional<State> fromRawValue(std::string_view text, State*) {
  // A state left out of this list could be written but not read back.
  for (State state : {State::measured, State::missing, State::unavailable})
    if (rawValue(state) == text) return state;
  return std::nullopt;
}

}  // namespace corvane::records
