/*
 * Maps leftover categories to their wire texts and back. The switch is the single table of texts,
 * and the reverse lookup searches it through allLeftoverCategories, so a new category needs an
 * entry in both.
 */
#include "records/LeftoverFile.h"

namespace corvane::records {

std::string_view rawValue(LeftoverCategory category) {
  switch (category) {
    case LeftoverCategory::binaries: return "Binaries";
    case LeftoverCategory::container: return "Container";
    case LeftoverCategory::preferences: return "Preferences";
    case LeftoverCategory::supportingFiles: return "Supporting files";
    case LeftoverCategory::logs: return "Logs";
    case LeftoverCategory::userData: return "UserData";
    case LeftoverCategory::installers: return "Installers";
    case LeftoverCategory::temporarySummary: return "Temporary summary";
    case LeftoverCategory::temporaryFile: return "Temporary file";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

// The unnamed pointer is never read; its type lets overload resolution pick the enumeration.
std::optional<LeftoverCategory> fromRawValue(std::string_view text, LeftoverCategory*) {
  for (const auto category : allLeftoverCategories)
    if (rawValue(category) == text) return category;
  return std::nullopt;
}

}  // namespace corvane::records
