// One page of an application's private temporary files, as the main
// application pages through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/RecordCodec.h"

namespace corvane::records::UninstallLeftoverRules {

inline constexpr std::size_t kTemporaryFilePageSize = 50;

struct TemporaryFile {
  std::string name;          // the last path component, not the path
  std::int64_t size = 0;     // allocated bytes: 512-byte blocks times 512
  double modifiedAt = 0;     // seconds since 1970, nanoseconds included

  const std::string& id() const { return name; }
  friend bool operator==(const TemporaryFile&, const TemporaryFile&) = default;
  static constexpr auto fields() {
    return std::make_tuple(field("name", &TemporaryFile::name), field("size", &TemporaryFile::size),
                           field("modifiedAt", &TemporaryFile::modifiedAt));
  }
};

struct TemporaryFilePage {
  std::vector<TemporaryFile> files;  // at most kTemporaryFilePageSize, in page order
  bool hasMore = false;

  friend bool operator==(const TemporaryFilePage&, const TemporaryFilePage&) = default;
  static constexpr auto fields() {
    return std::make_tuple(field("files", &TemporaryFilePage::files), field("hasMore", &TemporaryFilePage::hasMore));
  }
};

}  // namespace corvane::records::UninstallLeftoverRules
