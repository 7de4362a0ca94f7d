// Entry points of the parts of the tray application that come later (the
// setup window, the lost-access check). Each is wired where it belongs and
// does nothing until it is filled in.
#pragma once

#include <functional>

namespace corvane::menubar {

struct TrayHooks {
  // Show the setup window (the "CorvaneHelper.openSetup" notification, the
  // grant-access card).
  std::function<void()> showSetupWindow = [] {};
  // Show the setup window while first launch has not been completed (panel
  // opened, application activated).
  std::function<void()> showSetupWindowIfNeeded = [] {};
  // The Full Disk Access launch check, once the application has launched.
  std::function<void()> checkFullDiskAccessAtLaunch = [] {};
};

}  // namespace corvane::menubar
