#include "service/HelperService.h"

#include "platform/runtime/Clock.h"
#include "platform/fs/DocumentVersionStore.h"
#include "platform/fs/FileFlags.h"
#include "platform/user/HomeFolders.h"
#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashLocations.h"
#include "service/ProcessCPUSampler.h"

namespace corvane::service {

HelperService::Environment HelperService::Environment::system() {
  Environment environment{};
  environment.homes = &platform::systemHomeFolders();
  environment.sleeper = &platform::threadSleeper();
  environment.runningApplications = &platform::systemRunningApplications();
  environment.trashLocations = &platform::systemTrashLocations();
  environment.trash = &platform::systemTrash();
  environment.fileFlags = &platform::statxFileFlagReader();
  return environment;
}

HelperService& HelperService::shared() {
  // A function-local static is created once even when threads race to it;
  // it is leaked on purpose so that it outlives every client thread.
  static HelperService* const instance = new HelperService(Environment::system());
  return *instance;
}

HelperService::HelperService(Environment environment) : environment_(std::move(environment)) {
  const auto& table = processTable();
  processCPUSampler_ =
      std::make_unique<ProcessCPUSampler>(platform::systemClock(), table.timebase(), table.processorCount());
}

HelperService::~HelperService() = default;

const platform::DocumentVersionStore& HelperService::documentVersionStore() const {
  return environment_.documentVersions ? *environment_.documentVersions : platform::systemDocumentVersionStore();
}

}  // namespace corvane::service
