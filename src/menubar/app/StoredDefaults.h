// The tray's view of a settings store: the standard defaults or the suite
// of the application group, kept on disk where the main application sees
// them too.
#pragma once

#include "menubar/model/HelperDefaults.h"
#include "platform/user/SettingsStore.h"

namespace corvane::menubar {

class StoredDefaults final : public HelperDefaults {
 public:
  explicit StoredDefaults(platform::SettingsStore store) : store_(std::move(store)) {}

  std::optional<std::string> text(std::string_view key) const override;
  // A number is whatever numeric value the key holds: the main application
  // writes dates and sizes as doubles or as integers.
  std::optional<double> number(std::string_view key) const override;
  std::optional<bool> flag(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  // A write that cannot replace the file leaves the old value; the tray has
  // no one to tell, so the failure is logged.
  void setText(std::string_view key, std::string value) override;
  void setFlag(std::string_view key, bool value) override;
  void setNumber(std::string_view key, double value) override;
  void remove(std::string_view key) override;

 private:
  void logFailedWrite(std::string_view key) const;
  platform::SettingsStore store_;
};

}  // namespace corvane::menubar
