// Entry points of the parts of the tray application that come later (the
// setup window, the lost-access check, the memory and settings screens).
// Each is wired where it belongs and does nothing until it is filled in.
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
  // The memory screen was entered: its relief model is made here.
  std::function<void()> memoryScreenEntered = [] {};
  // The memory screen was left: its relief model is released here.
  std::function<void()> memoryScreenLeft = [] {};
};

}  // namespace corvane::menubar
