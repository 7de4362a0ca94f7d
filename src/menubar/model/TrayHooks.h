// What the panel asks of the windows beside it: the setup window, shown on
// request (the grant-access card) or while the first launch has not been
// completed (the panel was opened).
#pragma once

#include <functional>

namespace corvane::menubar {

struct TrayHooks {
  std::function<void()> showSetupWindow = [] {};
  std::function<void()> showSetupWindowIfNeeded = [] {};
};

}  // namespace corvane::menubar
