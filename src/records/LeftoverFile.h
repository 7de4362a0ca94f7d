// One item an application leaves behind, with its category.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/RecordCodec.h"

namespace corvane::records {

enum class LeftoverCategory {
  binaries,
  container,
  preferences,
  supportingFiles,
  logs,
  userData,
  installers,
  temporarySummary,
  temporaryFile,
};

// Every case, in case order.
inline constexpr std::array<LeftoverCategory, 9> allLeftoverCategories = {
    LeftoverCategory::binaries,        LeftoverCategory::container,
    LeftoverCategory::preferences,     LeftoverCategory::supportingFiles,
    LeftoverCategory::logs,            LeftoverCategory::userData,
    LeftoverCategory::installers,      LeftoverCategory::temporarySummary,
    LeftoverCategory::temporaryFile,
};

std::string_view rawValue(LeftoverCategory category);
// Exact, case-sensitive match of the raw value.
std::optional<LeftoverCategory> fromRawValue(std::string_view text, LeftoverCategory*);

struct LeftoverFile {
  std::string path;
  std::int64_t size = 0;
  LeftoverCategory category = LeftoverCategory::supportingFiles;
  std::optional<std::string> accessDeniedMessage;
  std::optional<std::int64_t> summarizedFilesCount;

  // The key set, by name: the five field names in field order.
  static constexpr KeySet<LeftoverFile> CodingKeys{};

  static constexpr auto fields() {
    return std::make_tuple(field("path", &LeftoverFile::path), field("size", &LeftoverFile::size),
                           field("category", &LeftoverFile::category),
                           field("accessDeniedMessage", &LeftoverFile::accessDeniedMessage),
                           field("summarizedFilesCount", &LeftoverFile::summarizedFilesCount));
  }
};

}  // namespace corvane::records
