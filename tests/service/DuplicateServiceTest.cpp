// The duplicate commands' service on a fixture home: the process's home
// folder is the root, the request's Trash rules refuse before anything
// moves, and the Trash it is given does every move.
#include "service/DuplicateService.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/trash/Trash.h"
#include "safety/DuplicateFixtures.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using safety::DuplicateFileSafety::Plan;
using safety::DuplicateFileSafety::Result;
using testing::hashOf;
using testing::kMiB;
using testing::patternBytes;
using testing::planFor;
using Paths = std::vector<std::string>;

// The fixture's trash folders and one more that is not hidden, as a mounted
// file system's might be.
class MoreTrashLocations final : public platform::TrashLocations {
 public:
  explicit MoreTrashLocations(const platform::TrashLocations& inner) : inner_(inner) {}
  std::string more;
  std::string homeTrash() const override { return inner_.homeTrash(); }
  platform::TrashFolders folders() const override {
    auto folders = inner_.folders();
    if (!more.empty()) folders.homeTrashes.push_back(more);
    return folders;
  }

 private:
  const platform::TrashLocations& inner_;
};

// Runs an act right before each move, after every check of the copy; a move
// the act answers with an error does not happen.
class ActingTrash final : public platform::Trash {
 public:
  ActingTrash(platform::Trash& inner, std::function<platform::Status(const std::string& path)> act)
      : inner_(inner), act_(std::move(act)) {}
  using Trash::moveToTrash;
  platform::Status moveToTrash(int folderFd, const std::string& name, const std::string& path,
                               const platform::EntryStatus& expected, platform::TrashMatch match) override {
    if (auto status = act_(path); !status) return status;
    return inner_.moveToTrash(folderFd, name, path, expected, match);
  }

 private:
  platform::Trash& inner_;
  std::function<platform::Status(const std::string& path)> act_;
};

class DuplicateServiceTest : public ::testing::Test {
 protected:
  DuplicateServiceTest() {
    // The user database names another folder than $HOME, as when the helper
    // runs with a home of its own: the duplicates live below $HOME.
    homes.databaseHome = scratch / "elsewhere";
    homes.process = home;
    locations.trash = home + "/.local/share/Trash";
    environment.homes = &homes;
    environment.trashLocations = &trashLocations;
    environment.trash = &trash;
    environment.fileFlags = &flags;
  }

  std::vector<std::string> group(const std::string& folder, int copies, std::uint32_t seed) {
    return testing::duplicateGroup(home, folder, copies, seed);
  }
  Result trashVerified(const std::vector<Plan>& plans) const {
    return DuplicateService(environment).trashVerified(plans, false);
  }
  std::vector<std::string> trashed() const { return testing::listNames(locations.trash + "/files"); }

  testing::ScratchDir scratch;
  std::string home = scratch / "home";
  testing::FakeHomeFolders homes;
  testing::FakeTrashLocations locations;
  MoreTrashLocations trashLocations{locations};
  testing::MapFileFlagReader flags;
  platform::FreedesktopTrash trash{locations, platform::systemClock()};
  DuplicateService::Environment environment = DuplicateService::Environment::system();
};

TEST_F(DuplicateServiceTest, TrashRulesRefuseBeforeAnythingMoves) {
  // A copy inside a Trash folder, one with a system flag, and a home in a
  // system-managed location.
  trashLocations.more = home + "/Data/Trash";
  const auto inTrash = group("Data/Trash/files", 1, 12);
  const auto flagged = group("Flagged", 2, 13);
  flags.flagsByPath[flagged[2]] = platform::file_flag::systemImmutable;
  const auto result = trashVerified({planFor(inTrash), planFor(flagged)});
  EXPECT_EQ(result.deletedPaths, (Paths{flagged[1]}));
  EXPECT_EQ(result.refusedPaths, (Paths{inTrash[1], flagged[2]}));
  EXPECT_TRUE(testing::exists(inTrash[1]) && testing::exists(flagged[2]));
  EXPECT_EQ(trashed(), (Paths{"copy1.bin"}));

  const testing::ScratchDir managed("/var/tmp");
  const std::string keep = managed / "Movies/keep.bin", copy = managed / "Movies/copy.bin";
  testing::writeFile(keep, patternBytes(kMiB, 14));
  testing::writeFile(copy, patternBytes(kMiB, 14));
  homes.process = managed.path();
  EXPECT_EQ(trashVerified({planFor({keep, copy})}).refusedPaths, (Paths{copy}));
  EXPECT_TRUE(testing::exists(copy));
}

TEST_F(DuplicateServiceTest, AFailedMoveRefusesTheRestOfItsPlanAndLaterPlansGoOn) {
  const auto paths = group("Movies", 5, 8);
  const auto other = group("Other", 1, 9);
  int moves = 0;
  ActingTrash failing(trash, [&](const std::string& path) -> platform::Status {
    if (++moves == 3) return platform::fileWriteError(EIO, path);
    return {};
  });
  environment.trash = &failing;
  const auto result = trashVerified({planFor(paths), planFor(other)});
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1], paths[2], other[1]}));
  EXPECT_EQ(result.refusedPaths, (Paths{paths[3], paths[4], paths[5]}));
  for (int i : {3, 4, 5}) EXPECT_TRUE(testing::exists(paths[i]));
}

TEST_F(DuplicateServiceTest, ACopyWhoseFolderBecomesALinkIntoAProjectAfterTheChecksStays) {
  const auto paths = group("Movies/sub", 1, 18);
  const std::string project = home + "/Code/app";
  fs::create_directories(project + "/.git");
  testing::writeFile(project + "/copy1.bin", "project file");
  ActingTrash changing(trash, [&](const std::string&) -> platform::Status {
    fs::rename(home + "/Movies/sub", home + "/Movies/moved");
    fs::create_directory_symlink(project, home + "/Movies/sub");
    return {};
  });
  environment.trash = &changing;
  const auto result = trashVerified({planFor(paths)});
  EXPECT_EQ(result.refusedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(result.deletedPaths.empty());
  // The verified copy is back in its folder, nothing is in the Trash, and
  // no record names the link's path.
  EXPECT_EQ(hashOf(home + "/Movies/moved/copy1.bin"), hashOf(home + "/Movies/moved/copy0.bin"));
  EXPECT_EQ(testing::contents(home + "/Movies/moved/copy1.bin").size(), kMiB + 18);
  EXPECT_EQ(testing::contents(project + "/copy1.bin"), "project file");
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(testing::listNames(locations.trash + "/info").empty());
}

}  // namespace
}  // namespace corvane::service
