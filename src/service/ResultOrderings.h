// The orderings of scan results and work lists. Every one is a stable sort:
// items that compare equal keep the order in which they were collected.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/data/Unicode.h"
#include "service/LeftoverScanSupport.h"

namespace corvane::service {

// Largest `size` first: leftovers, large files and iOS backups.
template <typename Item>
void sortBySizeDescending(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
}

// `path` ascending by the current locale, letter case ignored: login-window
// items.
template <typename Item>
void sortByPathLocalizedCaseInsensitive(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return platform::localizedCaseInsensitiveCompare(a.path, b.path) < 0;
  });
}

// Ascending text order (scalar values after composition): temporary paths
// to delete and the bundles gathered as possible other owners.
inline void sortInTextOrder(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return platform::canonicalCompare(a, b) < 0; });
}

// Leftover candidates: other paths first, container paths last, each group
// in ascending text order, so the result cap drops container paths first.
inline void sortLeftoverCandidates(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return isContainerPath(a, b); });
}

}  // namespace corvane::service
