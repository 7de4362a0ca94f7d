// Stand-ins for the services a tray benchmark does not measure: access and
// the main application as present, links taken, a light desktop, no login
// item.
#pragma once

#include "menubar/app/TrayApplication.h"

namespace corvane::menubar::bench {

struct Probes final : StatusProbes {
  bool hasFullDiskAccess() override { return true; }
  bool isCorvaneAppInstalled() override { return true; }
  void openFullDiskAccessSettings() override {}
};
struct MainApp final : MainApplication {
  bool isRunning() override { return true; }
  bool launchInBackground() override { return true; }
  bool open() override { return true; }
};
struct Urls final : UrlOpener {
  bool open(const std::string&) override { return true; }
};
struct LightTheme final : SystemThemeSource {
  bool readSystemIsDark() override { return false; }
  void observe(std::function<void()>) override {}
};
struct NoLoginItem final : LoginItemService {
  int status() override { return kLoginItemNotRegistered; }
  std::optional<std::string> registerItem() override { return std::nullopt; }
  std::optional<std::string> unregisterItem() override { return std::nullopt; }
  void openLoginItemsSettings() override {}
};

}  // namespace corvane::menubar::bench
