// The size of a developer tool's cache folder: a strict measurement that gives
// up on anything it cannot read, and a lighter one that counts what it can
// and says whether it saw everything. Both walk the tree the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/RecordCodec.h"

namespace corvane::safety {

struct DevToolCacheMeasurement {
  enum class State { measured, missing, unavailable };

  // What the lighter walk found below one path.
  struct AllocatedSize {
    std::int64_t bytes = 0;
    bool complete = false;  // every item below was measured
    bool isFolder = false;
    bool missing = false;   // the top-level item does not exist
    friend bool operator==(const AllocatedSize&, const AllocatedSize&) = default;
  };

  // A tree deeper than this is not measured.
  static constexpr int kMaximumDepth = 96;

  std::string path;  // as requested
  State state = State::unavailable;
  std::int64_t size = 0;  // 0 unless measured

  friend bool operator==(const DevToolCacheMeasurement&, const DevToolCacheMeasurement&) = default;

  static constexpr auto fields() {
    using records::field;
    return std::make_tuple(field("path", &DevToolCacheMeasurement::path),
                           field("state", &DevToolCacheMeasurement::state),
                           field("size", &DevToolCacheMeasurement::size));
  }

  // Allocated bytes below the path (links count 0, folders themselves 0),
  // measured only when every item below can be read and none lies
  // kMaximumDepth levels down or deeper. Never fails: every problem becomes
  // the state.
  static DevToolCacheMeasurement measure(const std::string& path);
  // Allocated bytes from one listing per folder and a status read per item
  // the listing does not already name a folder or a link; what cannot be
  // read counts 0 and clears the complete flag.
  static AllocatedSize allocatedSize(const std::string& path, int depth);
};

std::string_view rawValue(DevToolCacheMeasurement::State state);
std::optional<DevToolCacheMeasurement::State> fromRawValue(std::string_view text, DevToolCacheMeasurement::State*);

}  // namespace corvane::safety
