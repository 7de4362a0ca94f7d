// The size of one developer tool's cache folder, and how its measurement
// ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/RecordCodec.h"

namespace corvane::records {

struct DevToolCacheMeasurement {
  enum class State { measured, missing, unavailable };

  std::string path;  // as requested
  State state = State::unavailable;
  std::int64_t size = 0;  // 0 unless measured

  friend bool operator==(const DevToolCacheMeasurement&, const DevToolCacheMeasurement&) = default;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &DevToolCacheMeasurement::path),
                           field("state", &DevToolCacheMeasurement::state),
                           field("size", &DevToolCacheMeasurement::size));
  }
};

std::string_view rawValue(DevToolCacheMeasurement::State state);
std::optional<DevToolCacheMeasurement::State> fromRawValue(std::string_view text, DevToolCacheMeasurement::State*);

}  // namespace corvane::records
