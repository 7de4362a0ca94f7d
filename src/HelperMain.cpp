#include "HelperMain.h"

#include <string>
#include <thread>

#include "menubar/app/DesktopServices.h"
#include "menubar/app/StoredDefaults.h"
#include "menubar/app/TrayApplication.h"
#include "platform/Result.h"
#include "platform/user/GroupContainer.h"
#include "platform/user/HomeFolders.h"
#include "platform/runtime/FreeMemory.h"
#include "platform/runtime/InstanceLock.h"
#include "platform/runtime/ProcessLimits.h"
#include "platform/user/SettingsStore.h"
#include "platform/codesign/SignedFile.h"
#include "platform/codesign/SystemCodeSigning.h"
#include "service/MainApplication.h"
#include "common/HelperLog.h"
#include "socket/SocketServerService.h"

namespace corvane {

namespace {

// The first connection after a start would otherwise wait on the serial peer
// check while the helper's own executable (its signature decides the team)
// and the main application's are hashed; both large, so both are hashed now,
// side by side. A connection that needs either meanwhile waits for it.
void hashAhead() {
  std::thread([] {
    platform::ignoreResult(socket::SocketServerService::shared().ownTeamIdentifier(),
                           "only the remembered answer is wanted, for the first connection");
  }).detach();
  std::thread([] {
    const auto bundle = service::findCorvaneApp();
    if (!bundle) return;
    const auto executable = platform::codesign::bundleExecutablePath(*bundle);
    if (executable) platform::hashAheadForPeerCheck(*executable);
  }).detach();
}


bool claimSingleInstance() {
  const std::string container = platform::groupContainerPath(
      platform::kAppGroupIdentifier, platform::systemGroupContainerLocator(), platform::systemHomeFolders());
  static platform::UniqueFd held;  // kept until the process ends
  auto claim = platform::claimInstance(container);
  if (std::holds_alternative<platform::InstanceHeldElsewhere>(claim)) return false;
  if (const auto* unavailable = std::get_if<platform::InstanceLockUnavailable>(&claim)) {
    // The socket service refuses the same folder and says why; the tray
    // still runs.
    common::HelperLog::service().error("Single instance lock unavailable: " + unavailable->reason);
    return true;
  }
  held = std::move(std::get<platform::UniqueFd>(claim));
  return true;
}

}  // namespace

int runHelper(int argc, char** argv) {
  // A few shared arenas for the many client threads, and every connection
  // waiting for its request holds a descriptor, so the soft limit (often
  // 1,024) would refuse clients long before the hard one.
  platform::boundAllocatorArenas(4);
  platform::mapLargeBlocksApart(1 << 20);
  platform::raiseOpenFileLimit();
  menubar::StoredDefaults standard(platform::SettingsStore::standard());
  menubar::StoredDefaults suite(platform::SettingsStore::suite(platform::kAppGroupIdentifier));
  menubar::ServiceStatusProbes probes;
  return menubar::runTrayApplication(
      argc, argv,
      [] {
        socket::SocketServerService::shared().start();
        hashAhead();
      },
      menubar::TrayServices{&standard, &suite, &probes, claimSingleInstance,
                            [] { socket::SocketServerService::shared().stop(); }});
}

}  // namespace corvane
