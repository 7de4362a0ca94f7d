/*
 * Builds the production environment from the system-wide platform objects, and keeps whichever
 * environment the constructor is given for as long as the service lives.
 */
#include "service/DeletionService.h"

#include "platform/fs/FileFlags.h"
#include "platform/runtime/Clock.h"
#include "platform/user/HomeFolders.h"
#include "platform/apps/RunningApplications.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashLocations.h"

namespace corvane::service {

DeletionService::Environment DeletionService::Environment::system() {
  // The empty braces start every pointer at null; tools gets no assignment below and so keeps the
  // defaults of its own type.
  Environment environment{};
  environment.homes = &platform::systemHomeFolders();
  environment.sleeper = &platform::threadSleeper();
  environment.runningApplications = &platform::systemRunningApplications();
  environment.trashLocations = &platform::systemTrashLocations();
  environment.trash = &platform::systemTrash();
  environment.fileFlags = &platform::statxFileFlagReader();
  return environment;
}

DeletionService::DeletionService(Environment environment) : environment_(std::move(environment)) {}

}  // namespace corvane::service
