// One file or folder found by a scan or listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

// Path, size and isDirectory must be present when decoding, even though two have defaults. The
// optional members may be missing or null, and an absent one is left out of the JSON, which keeps
// "not known" distinct from false or 0.
struct ScanPathsItem {
  std::string path;
  std::int64_t size = 0;
  bool isDirectory = false;
  std::optional<bool> measurementComplete;
  std::optional<std::int64_t> logicalSize;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &ScanPathsItem::path), field("size", &ScanPathsItem::size),
                           field("isDirectory", &ScanPathsItem::isDirectory),
                           field("measurementComplete", &ScanPathsItem::measurementComplete),
                           field("logicalSize", &ScanPathsItem::logicalSize));
  }
};

}  // namespace corvane::records
