// A DeletionService over a temporary home below the build tree, with the
// Trash, home folders, flags and pauses injected.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "platform/trash/Trash.h"
#include "service/DeletionService.h"
#include "support/DeletionFixtures.h"

namespace corvane::service {

// Pauses for a moment of real time, so that real processes can end, and
// records each pause.
class ShortSleeper final : public platform::Sleeper {
 public:
  void sleepFor(std::chrono::nanoseconds duration) override {
    pauses.push_back(duration);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::chrono::nanoseconds> pauses;
};

class DeletionServiceTest : public ::testing::Test {
 protected:
  DeletionServiceTest() {
    testing::fs::create_directories(home);
    ::chmod(home.c_str(), 0755);
    homes.databaseHome = home;
    homes.process = home;
    locations.trash = home + "/.local/share/Trash";
    environment.homes = &homes;
    environment.sleeper = &sleeper;
    environment.trashLocations = &locations;
    environment.trash = &trash;
    environment.fileFlags = &flags;
  }

  DeletionService& service() {
    if (!service_) service_.emplace(environment);
    return *service_;
  }
  std::string trashFiles() const { return locations.trash + "/files"; }

  testing::ScratchDir scratch;
  std::string home = scratch / "home";
  testing::FakeHomeFolders homes;
  ShortSleeper sleeper;
  testing::FakeTrashLocations locations;
  platform::FreedesktopTrash trash{locations, platform::systemClock()};
  testing::MapFileFlagReader flags;
  DeletionService::Environment environment = DeletionService::Environment::system();
  testing::ProcessLogCapture processLog;

 private:
  std::optional<DeletionService> service_;
};

}  // namespace corvane::service
