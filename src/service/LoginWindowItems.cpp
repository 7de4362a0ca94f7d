// The programs the login window starts for the user: listing the entries of
// its preferences file and removing the entries of one target.

#include "platform/formats/PropertyList.h"
#include "platform/fs/SystemPath.h"
#include "service/LaunchItems.h"
#include "service/ResultOrderings.h"
#include "records/LoginWindowItemIPC.h"

namespace corvane::service {

namespace {

constexpr const char* kItemsKey = "AutoLaunchedApplicationDictionary";


}  // namespace

// A missing file means no items and gives an empty list; none is returned only when the file is
// there but cannot be read as a dictionary.
std::optional<std::vector<records::LoginWindowItemIPC>> LaunchItemService::readLoginWindowItems() const {
  const std::string file = loginWindowFile();
  if (!platform::itemExists(file, platform::FollowLinks::yes)) return std::vector<records::LoginWindowItemIPC>{};
  const auto list = platform::PropertyList::readFile(file);
  if (!list || !list->isDictionary()) return std::nullopt;

  std::vector<records::LoginWindowItemIPC> items;
  for (const auto& entry : list->dictionaryArray(kItemsKey).value_or(std::vector<platform::PropertyList>{})) {
    auto path = entry.string("Path");
    // An entry without a usable path is left out and does not fail the listing.
    if (!path || !isValidLoginItemTargetPath(*path)) continue;
    // The existence test has to come before the push, which moves the text out of path.
    const bool exists = platform::itemExists(*path, platform::FollowLinks::yes);
    items.push_back({std::move(*path), exists});
  }
  sortByPathLocalizedCaseInsensitive(items);
  return items;
}

// Returns an error text on failure, and none both after a removal and when there was nothing to
// remove.
std::optional<std::string> LaunchItemService::disableLoginWindowItem(const std::string& targetPath) const {
  if (!isValidLoginItemTargetPath(targetPath))
    return "disableLoginWindowItem: некорректный targetPath: " + targetPath;
  const std::string file = loginWindowFile();
  if (!platform::itemExists(file, platform::FollowLinks::yes)) return std::nullopt;
  auto list = platform::PropertyList::readFile(file);
  if (!list || !list->isDictionary()) return "disableLoginWindowItem: не удалось прочитать loginwindow.plist";

  auto entries = list->dictionaryArray(kItemsKey);
  if (!entries) return std::nullopt;
  std::vector<platform::PropertyList> kept;
  kept.reserve(entries->size());
  // Every entry with exactly this path goes, duplicates included; an entry without a "Path"
  // differs from the target and stays.
  for (auto& entry : *entries)
    if (entry.string("Path") != targetPath) kept.push_back(std::move(entry));
  // An equal count means nothing matched, so the file is left unwritten.
  if (kept.size() == entries->size()) return std::nullopt;

  list->setArray(kItemsKey, std::move(kept));
  if (list->writeFile(file) != 0) return "disableLoginWindowItem: не удалось записать loginwindow.plist";
  return std::nullopt;
}

}  // namespace corvane::service
