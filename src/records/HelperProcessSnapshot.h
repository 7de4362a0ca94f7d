// One process as seen at one moment, as listed for the main application.
#pragma once

#include <cstdint>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

// Equality compares every member, cpuUsagePercent included, so a snapshot holding NaN there is
// unequal even to itself.
struct HelperProcessSnapshot {
  std::int32_t pid = 0;
  std::string name;
  std::string path;
  std::uint64_t memoryBytes = 0;
  double cpuUsagePercent = 0;
  std::uint32_t uid = 0;
  bool isSystemProcess = false;
  bool isProtected = false;

  bool operator==(const HelperProcessSnapshot&) const = default;

  // The order here is the member order in the JSON. No member is optional, so decoding fails if
  // any key is missing or null, despite the defaults above.
  static constexpr auto fields() {
    using S = HelperProcessSnapshot;
    return std::make_tuple(field("pid", &S::pid), field("name", &S::name), field("path", &S::path),
                           field("memoryBytes", &S::memoryBytes), field("cpuUsagePercent", &S::cpuUsagePercent),
                           field("uid", &S::uid), field("isSystemProcess", &S::isSystemProcess),
                           field("isProtected", &S::isProtected));
  }
};

}  // namespace corvane::records
