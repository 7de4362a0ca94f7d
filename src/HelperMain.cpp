#include "HelperMain.h"

#include "menubar/app/DesktopServices.h"
#include "menubar/app/StoredDefaults.h"
#include "menubar/app/TrayApplication.h"
#include "platform/GroupContainer.h"
#include "platform/SettingsStore.h"
#include "socket/SocketServerService.h"

namespace corvane {

int runHelper(int argc, char** argv) {
  menubar::StoredDefaults standard(platform::SettingsStore::standard());
  menubar::StoredDefaults suite(platform::SettingsStore::suite(platform::kAppGroupIdentifier));
  menubar::ServiceStatusProbes probes;
  return menubar::runTrayApplication(
      argc, argv, [] { socket::SocketServerService::shared().start(); },
      menubar::TrayServices{&standard, &suite, &probes});
}

}  // namespace corvane
