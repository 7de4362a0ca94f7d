// User defaults: a typed key-value store kept in one JSON file that other
// processes (the main application) may read and write at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/user/GroupContainer.h"
#include "platform/user/HomeFolders.h"

namespace corvane::platform {

// Text, flag, integer and double values are kept apart: asking for one kind
// where another is stored gives none. Every read looks at the file afresh;
// every write is a locked read-modify-write that replaces the file whole.
// A missing, unreadable or malformed file reads as empty. Thread-safe.
class SettingsStore {
 public:
  // A larger file is not read at all and counts as empty.
  static constexpr std::size_t kMaxFileSize = 1 << 20;

  // A store kept in `filePath`; writes also use `filePath` + ".lock".
  explicit SettingsStore(std::string filePath);

  // The standard defaults: $XDG_CONFIG_HOME (else <process home>/.config)
  // + "/CorvaneHelper/defaults.json".
  static SettingsStore standard(const HomeFolders& homes = systemHomeFolders());
  // A group's suite: <group container>/Library/Preferences/<group>.json.
  static SettingsStore suite(std::string_view groupIdentifier,
                             const GroupContainerLocator& locator = systemGroupContainerLocator(),
                             const HomeFolders& homes = systemHomeFolders());

  const std::string& filePath() const { return path_; }

  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> flag(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  // True when the key holds a value of any kind.
  bool contains(std::string_view key) const;

  // Writes give false when the file could not be replaced; it is then left
  // as it was. Keys and texts must be valid UTF-8, doubles finite.
  [[nodiscard]] bool setString(std::string_view key, std::string_view value);
  [[nodiscard]] bool setFlag(std::string_view key, bool value);
  [[nodiscard]] bool setInteger(std::string_view key, std::int64_t value);
  [[nodiscard]] bool setDouble(std::string_view key, double value);
  // Removing an absent key succeeds without touching the file.
  [[nodiscard]] bool remove(std::string_view key);

 private:
  using Value = std::variant<std::string_view, bool, std::int64_t, double>;
  // Stores `value` under `key`, or removes the key when there is no value.
  bool write(std::string_view key, std::optional<Value> value);

  std::string path_;
};

}  // namespace corvane::platform
