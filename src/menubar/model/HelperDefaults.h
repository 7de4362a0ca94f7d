// The typed user-defaults the tray application reads and writes: texts,
// flags and doubles kept apart. The application connects the real store;
// InMemoryDefaults serves tests and runs without one.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "service/PublishedVersion.h"

namespace corvane::menubar {

class HelperDefaults {
 public:
  virtual ~HelperDefaults() = default;
  // Each getter answers only for a value of its own type.
  virtual std::optional<std::string> text(std::string_view key) const = 0;
  virtual std::optional<bool> flag(std::string_view key) const = 0;
  virtual std::optional<double> number(std::string_view key) const = 0;
  // True when the key holds a value of any kind.
  virtual bool contains(std::string_view key) const = 0;
  virtual void setText(std::string_view key, std::string value) = 0;
  virtual void setFlag(std::string_view key, bool value) = 0;
  virtual void setNumber(std::string_view key, double value) = 0;
  virtual void remove(std::string_view key) = 0;
};

class InMemoryDefaults final : public HelperDefaults {
 public:
  std::optional<std::string> text(std::string_view key) const override;
  std::optional<bool> flag(std::string_view key) const override;
  std::optional<double> number(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  void setText(std::string_view key, std::string value) override;
  void setFlag(std::string_view key, bool value) override;
  void setNumber(std::string_view key, double value) override;
  void remove(std::string_view key) override;

 private:
  using Value = std::variant<std::string, bool, double>;
  template <typename T>
  std::optional<T> get(std::string_view key) const;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
};

// The keys the tray application reads and writes, all in one place.
namespace defaults_keys {
// The standard store. The helper's service writes the published version.
inline constexpr std::string_view publishedVersion = service::kPublishedVersionKey;
inline constexpr std::string_view menuScenario = "helper.debug.menuScenario";
inline constexpr std::string_view appearancePreference = "Corvane.appearancePreference";
inline constexpr std::string_view hasCompletedFirstLaunch = "hasCompletedFirstLaunch";
inline constexpr std::string_view setupAccess = "helper.debug.setupAccess";
inline constexpr std::string_view fullDiskAccessLastKnown = "helper.fda.lastKnown";
inline constexpr std::string_view fullDiskAccessLostNoticeEnabled = "helper.notifications.fdaLostEnabled";
// The desktop's id of the last notice, so that a new one replaces it.
inline constexpr std::string_view fullDiskAccessLostNoticeId = "helper.notifications.fdaLostId";
// The group suite.
inline constexpr std::string_view launchDestination = "Corvane.deepLink.launchDestination";
inline constexpr std::string_view launchDestinationDate = "Corvane.deepLink.launchDestinationDate";
}  // namespace defaults_keys

}  // namespace corvane::menubar
