#include "HelperMain.h"

#include <thread>

#include "menubar/app/DesktopServices.h"
#include "menubar/app/StoredDefaults.h"
#include "menubar/app/TrayApplication.h"
#include "platform/GroupContainer.h"
#include "platform/SettingsStore.h"
#include "platform/codesign/SignedFile.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "service/MainApplication.h"
#include "socket/SocketServerService.h"

namespace corvane {

namespace {

// The main application's first connection after a start would otherwise wait
// while its (large) executable is hashed on the serial peer check.
void hashMainApplicationAhead() {
  std::thread([] {
    const auto bundle = service::findCorvaneApp();
    if (!bundle) return;
    const auto executable = platform::codesign::bundleExecutablePath(*bundle);
    if (executable) platform::hashAheadForPeerCheck(*executable);
  }).detach();
}

}  // namespace

int runHelper(int argc, char** argv) {
  menubar::StoredDefaults standard(platform::SettingsStore::standard());
  menubar::StoredDefaults suite(platform::SettingsStore::suite(platform::kAppGroupIdentifier));
  menubar::ServiceStatusProbes probes;
  return menubar::runTrayApplication(
      argc, argv,
      [] {
        socket::SocketServerService::shared().start();
        hashMainApplicationAhead();
      },
      menubar::TrayServices{&standard, &suite, &probes, {}});
}

}  // namespace corvane
