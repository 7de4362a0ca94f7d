// Verified trashing of duplicates on a fixture home with a real Trash:
// every doubt refuses, refusals touch nothing, and a file swapped in at the
// last moment never reaches the Trash.
#include "safety/DuplicateFileTrashing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/trash/Trash.h"
#include "safety/DuplicateFileDigests.h"
#include "safety/DuplicateFixtures.h"

namespace corvane::safety::DuplicateFileSafety {
namespace {

class DuplicateTrashing : public ::testing::Test {
 protected:
  DuplicateTrashing() {
    locations.trash = home + "/.local/share/Trash";
    environment.home = home;
    environment.trashFolders = locations.folders();
    environment.flagReader = &flags;
  }

  // The copies of one content: the keep file and `copies` more.
  std::vector<std::string> group(const std::string& folder, int copies, std::uint32_t seed) {
    const std::string bytes = patternBytes(kMiB + seed, seed);
    std::vector<std::string> paths;
    for (int i = 0; i <= copies; ++i) {
      paths.push_back(home + "/" + folder + "/copy" + std::to_string(i) + ".bin");
      writeFile(paths.back(), bytes);
    }
    return paths;
  }

  // Read in blocks, not byte by byte: these files are a mebibyte, read many
  // times, and byte-wise reading crawls under the thread sanitizer.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }
  static std::string hashOf(const std::string& path) { return testing::sha256Hex(contents(path)); }

  // A plan as the client would send it from fresh digests.
  static Plan planFor(const std::vector<std::string>& paths) {
    Plan plan{hashOf(paths[0]), {paths[0], testing::statStamp(paths[0])}, {}};
    for (std::size_t i = 1; i < paths.size(); ++i) plan.remove.push_back({paths[i], testing::statStamp(paths[i])});
    return plan;
  }

  platform::Status realTrashItem(const std::string& path, const Stamp& verified) {
    return trashItemCheckingTrashSafety(path, home, verified, environment, trash);
  }

  Result run(const std::vector<Plan>& plans, bool validateOnly = false,
             const IsCancelled& isCancelled = neverCancelled, TrashItem trashItem = {}) {
    if (!trashItem)
      trashItem = [this](const std::string& path, const Stamp& verified) { return realTrashItem(path, verified); };
    return trashVerified(
        plans, home, validateOnly, isCancelled,
        [this](const std::string& path) { return checkTrashSafety(path, environment); }, trashItem);
  }

  std::vector<std::string> trashed() const { return testing::listNames(locations.trash + "/files"); }

  ScratchDir scratch;
  std::string home = scratch / "home";
  testing::FakeTrashLocations locations;
  testing::MapFileFlagReader flags;
  TrashSafety::Environment environment;
  platform::FreedesktopTrash trash{locations, platform::systemClock()};
};

using Paths = std::vector<std::string>;

TEST_F(DuplicateTrashing, MovesTheVerifiedCopiesAndKeepsTheKeepFile) {
  const auto paths = group("Movies", 2, 1);
  const auto result = run({planFor(paths)});
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1], paths[2]}));
  EXPECT_TRUE(result.refusedPaths.empty());
  EXPECT_TRUE(testing::exists(paths[0]));
  EXPECT_FALSE(testing::exists(paths[1]));
  EXPECT_EQ(trashed(), (Paths{"copy1.bin", "copy2.bin"}));
  EXPECT_EQ(hashOf(locations.trash + "/files/copy1.bin"), hashOf(paths[0]));
  EXPECT_NE(testing::readFile(locations.trash + "/info/copy2.bin.trashinfo").find("Path=" + paths[2]),
            std::string::npos);
}

TEST_F(DuplicateTrashing, RefusesAWholePlanOnAnyDoubtAndTouchesNothing) {
  const struct {
    const char* name;
    std::function<void(Plan&, const Paths&)> spoil;
  } cases[] = {
      {"keep permissions changed", [](Plan&, const Paths& p) { ::chmod(p[0].c_str(), 0600); }},
      {"copy permissions changed", [](Plan&, const Paths& p) { ::chmod(p[2].c_str(), 0600); }},
      {"copy rewritten as it was", [](Plan&, const Paths& p) { testing::writeFile(p[1], testing::readFile(p[1])); }},
      {"hash of 63", [](Plan& plan, const Paths&) { plan.hash.pop_back(); }},
      {"hash of 65", [](Plan& plan, const Paths&) { plan.hash += "0"; }},
      {"upper-case hash",
       [](Plan& plan, const Paths&) {
         for (auto& c : plan.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }},
      {"another content's hash", [](Plan& plan, const Paths&) { plan.hash = std::string(64, '0'); }},
      {"stamp off by a nanosecond", [](Plan& plan, const Paths&) { ++plan.remove[1].stamp.modifiedNanos; }},
      {"keep named as a copy", [](Plan& plan, const Paths&) { plan.remove.push_back(plan.keep); }},
      {"copy named twice", [](Plan& plan, const Paths&) { plan.remove.push_back(plan.remove[0]); }},
      {"copies in a project",
       [](Plan&, const Paths& p) { fs::create_directories(fs::path(p[1]).parent_path() / ".hg"); }},
      {"relative path", [](Plan& plan, const Paths&) { plan.remove[1].path = "Work/copy2.bin"; }},
  };
  for (const auto& c : cases) {
    const auto paths = group("Work", 2, 2);  // not a standard folder, whose markers are never looked at
    Plan plan = planFor(paths);
    // File times move in clock ticks: a change must come in a later tick
    // than the stamps to show in them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.spoil(plan, paths);
    const auto result = run({plan});
    EXPECT_TRUE(result.deletedPaths.empty()) << c.name;
    Paths refused;
    for (const auto& entry : plan.remove) refused.push_back(entry.path);
    EXPECT_EQ(result.refusedPaths, refused) << c.name;
    for (const auto& path : paths) EXPECT_TRUE(testing::exists(path)) << c.name;
    EXPECT_TRUE(trashed().empty()) << c.name;
    fs::remove_all(home);
  }
}

TEST_F(DuplicateTrashing, KeepFilesAreProtectedByPathAndIdentityAcrossPlans) {
  const auto first = group("A", 1, 3);
  const auto second = group("B", 2, 4);
  // A hard link to the first keep file, named as a copy in the second plan.
  ASSERT_EQ(::link(first[0].c_str(), (home + "/B/link.bin").c_str()), 0);
  Plan linked = planFor(second);
  linked.hash = hashOf(first[0]);
  linked.keep = {first[0], testing::statStamp(first[0])};  // keep files may repeat across plans
  Plan withLink = planFor(first);
  withLink.remove.push_back({home + "/B/link.bin", testing::statStamp(home + "/B/link.bin")});
  // The keep of the first plan named as a copy by a third plan.
  Plan keepAsCopy = planFor(second);
  keepAsCopy.remove = {{first[0], testing::statStamp(first[0])}};

  const auto result = run({withLink, keepAsCopy, planFor(second)});
  EXPECT_EQ(result.refusedPaths, (Paths{first[1], home + "/B/link.bin", first[0]}));
  EXPECT_EQ(result.deletedPaths, (Paths{second[1], second[2]}));
  EXPECT_TRUE(testing::exists(first[0]) && testing::exists(first[1]) && testing::exists(home + "/B/link.bin"));
}

TEST_F(DuplicateTrashing, APathInTwoPlansIsHandledByTheFirstAndRefusedByTheSecond) {
  const auto paths = group("Movies", 2, 5);
  Plan first = planFor({paths[0], paths[1]});
  Plan second = planFor({paths[0], paths[2], paths[1]});
  second.keep = {paths[2], testing::statStamp(paths[2])};
  second.remove = {{paths[1], testing::statStamp(paths[1])}};
  const auto result = run({first, second});
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1]}));
  EXPECT_EQ(result.refusedPaths, (Paths{paths[1]}));
}

TEST_F(DuplicateTrashing, ValidationOnlyReportsThePlansThatWouldBeRefused) {
  const auto good = group("Good", 2, 6);
  const auto bad = group("Bad", 2, 7);
  Plan refused = planFor(bad);
  refused.hash.pop_back();
  Plan empty = planFor(good);
  empty.remove.clear();
  const auto result = run({planFor(good), refused, empty}, /*validateOnly=*/true);
  EXPECT_TRUE(result.deletedPaths.empty());
  EXPECT_EQ(result.refusedPaths, (Paths{bad[1], bad[2]}));
  for (const auto& path : good) EXPECT_TRUE(testing::exists(path));
  EXPECT_TRUE(trashed().empty());

  // Run for real, the plan without copies adds nothing either way.
  EXPECT_EQ(run({empty}).refusedPaths, Paths{});
}

TEST_F(DuplicateTrashing, AFailedMoveRefusesTheRestOfItsPlanAndLaterPlansGoOn) {
  const auto paths = group("Movies", 5, 8);
  const auto other = group("Other", 1, 9);
  int moves = 0;
  const auto result = run({planFor(paths), planFor(other)}, false, neverCancelled,
                          [&](const std::string& path, const Stamp& verified) -> platform::Status {
                            if (++moves == 3) return platform::fileWriteError(EIO, path);
                            return realTrashItem(path, verified);
                          });
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1], paths[2], other[1]}));
  EXPECT_EQ(result.refusedPaths, (Paths{paths[3], paths[4], paths[5]}));
  for (int i : {3, 4, 5}) EXPECT_TRUE(testing::exists(paths[i]));
}

TEST_F(DuplicateTrashing, CancellationReportsNothingForWhatIsLeft) {
  const auto paths = group("Movies", 3, 10);
  const auto other = group("Other", 1, 11);
  int moves = 0;
  bool stop = false;
  const auto result = run({planFor(paths), planFor(other)}, false, [&] { return stop; },
                          [&](const std::string& path, const Stamp& verified) {
                            stop = ++moves == 1;
                            return realTrashItem(path, verified);
                          });
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(result.refusedPaths.empty());
  EXPECT_TRUE(testing::exists(paths[2]) && testing::exists(other[1]));
}

TEST_F(DuplicateTrashing, TrashRulesRefuseBeforeAnythingMoves) {
  // A copy inside the Trash folder itself, one with a system flag, and a
  // home in a system-managed location.
  environment.trashFolders.homeTrashes.push_back(home + "/Data/Trash");
  const auto inTrash = group("Data/Trash/files", 1, 12);
  const auto flagged = group("Flagged", 2, 13);
  flags.flagsByPath[flagged[2]] = platform::file_flag::systemImmutable;
  const auto result = run({planFor(inTrash), planFor(flagged)});
  EXPECT_EQ(result.deletedPaths, (Paths{flagged[1]}));
  EXPECT_EQ(result.refusedPaths, (Paths{inTrash[1], flagged[2]}));
  EXPECT_TRUE(testing::exists(inTrash[1]) && testing::exists(flagged[2]));

  char pattern[] = "/var/tmp/corvane-duplicates-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string managed = pattern;
  const std::string keep = managed + "/Movies/keep.bin", copy = managed + "/Movies/copy.bin";
  writeFile(keep, patternBytes(kMiB, 14));
  writeFile(copy, patternBytes(kMiB, 14));
  const auto refused = trashVerified(
      {planFor({keep, copy})}, managed, false, neverCancelled,
      [this](const std::string& path) { return checkTrashSafety(path, environment); },
      [&](const std::string& path, const Stamp& verified) {
        return trashItemCheckingTrashSafety(path, managed, verified, environment, trash);
      });
  EXPECT_EQ(refused.refusedPaths, (Paths{copy}));
  EXPECT_TRUE(testing::exists(copy));
  fs::remove_all(managed);
}

TEST_F(DuplicateTrashing, TheMoveGoesThroughTheFolderReachedWithoutLinks) {
  const auto paths = group("Movies/sub", 1, 15);
  // Right after the Trash checks the copy's folder becomes a link to where
  // it now is: the same file, the same stamp, but no longer reached without
  // following a link.
  const auto result = trashVerified(
      {planFor(paths)}, home, false, neverCancelled,
      [&](const std::string& path) {
        auto safe = checkTrashSafety(path, environment);
        fs::rename(home + "/Movies/sub", home + "/Movies/real");
        fs::create_directory_symlink(home + "/Movies/real", home + "/Movies/sub");
        return safe;
      },
      [this](const std::string& path, const Stamp& verified) { return realTrashItem(path, verified); });
  EXPECT_EQ(result.refusedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(testing::exists(home + "/Movies/real/copy1.bin"));
  EXPECT_TRUE(trashed().empty());
}

// Runs a change of the file system right before the move itself, after
// every check of the copy.
class ChangingTrash final : public platform::Trash {
 public:
  ChangingTrash(platform::Trash& inner, std::function<void()> change) : inner_(inner), change_(std::move(change)) {}
  using Trash::moveToTrash;
  platform::Status moveToTrash(int folderFd, const std::string& name, const std::string& path,
                               const platform::EntryStatus& expected, platform::TrashMatch match) override {
    change_();
    return inner_.moveToTrash(folderFd, name, path, expected, match);
  }

 private:
  platform::Trash& inner_;
  std::function<void()> change_;
};

TEST_F(DuplicateTrashing, ACopyWhoseFolderBecomesALinkIntoAProjectAfterTheChecksStays) {
  const auto paths = group("Movies/sub", 1, 18);
  const std::string project = home + "/Code/app";
  fs::create_directories(project + "/.git");
  writeFile(project + "/copy1.bin", "project file");
  ChangingTrash changing(trash, [&] {
    fs::rename(home + "/Movies/sub", home + "/Movies/moved");
    fs::create_directory_symlink(project, home + "/Movies/sub");
  });
  const auto result = run({planFor(paths)}, false, neverCancelled, [&](const std::string& path, const Stamp& verified) {
    return trashItemCheckingTrashSafety(path, home, verified, environment, changing);
  });
  EXPECT_EQ(result.refusedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(result.deletedPaths.empty());
  // The verified copy is back in its folder, nothing is in the Trash, and
  // no record names the link's path.
  EXPECT_EQ(hashOf(home + "/Movies/moved/copy1.bin"), hashOf(home + "/Movies/moved/copy0.bin"));
  EXPECT_EQ(contents(home + "/Movies/moved/copy1.bin").size(), kMiB + 18);
  EXPECT_EQ(contents(project + "/copy1.bin"), "project file");
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(testing::listNames(locations.trash + "/info").empty());
}

// Tells when a move begins, then moves.
class SignallingTrash final : public platform::Trash {
 public:
  explicit SignallingTrash(platform::Trash& inner) : inner_(inner) {}
  std::atomic<bool> moving{false};
  using Trash::moveToTrash;
  platform::Status moveToTrash(int folderFd, const std::string& name, const std::string& path,
                               const platform::EntryStatus& expected, platform::TrashMatch match) override {
    moving = true;
    return inner_.moveToTrash(folderFd, name, path, expected, match);
  }

 private:
  platform::Trash& inner_;
};

TEST_F(DuplicateTrashing, AFileSwappedInAtTheLastMomentNeverReachesTheTrash) {
  // Another thread puts a file of the same size in the copy's place between
  // the two phases or while the copy moves: whatever the timing, the Trash
  // holds nothing but verified contents and the swapped-in file stays where
  // it was put.
  std::mt19937 random(20240501);
  int moved = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string folder = "Round" + std::to_string(round);
    const auto paths = group(folder, 1, 16);
    const std::string impostor = home + "/" + folder + "/impostor";
    const std::string other = patternBytes(kMiB + 16, 17);
    writeFile(impostor, other);
    const Plan plan = planFor(paths);

    SignallingTrash signalling(trash);
    std::atomic<bool> phaseTwo{false};
    const bool duringTheMove = round % 2 == 1;
    const auto delay = std::chrono::microseconds(random() % (duringTheMove ? 150 : 3000));
    std::jthread swapper([&] {
      while (!(duringTheMove ? signalling.moving.load() : phaseTwo.load())) std::this_thread::yield();
      std::this_thread::sleep_for(delay);
      fs::rename(impostor, paths[1]);
    });
    int asked = 0;
    const auto result = run(
        {plan}, false,
        [&] {
          if (++asked == 2) phaseTwo = true;  // the first question of phase two
          return false;
        },
        [&](const std::string& path, const Stamp& verified) {
          return trashItemCheckingTrashSafety(path, home, verified, environment, signalling);
        });
    swapper.join();
    EXPECT_EQ(contents(paths[1]), other) << round;
    if (result.deletedPaths.empty()) {
      ++refused;
      EXPECT_TRUE(trashed().empty()) << round;
    } else {
      ++moved;
      ASSERT_EQ(trashed().size(), 1u) << round;
      EXPECT_EQ(hashOf(locations.trash + "/files/" + trashed().back()), plan.hash) << round;
    }
    EXPECT_EQ(trashed().size(), testing::listNames(locations.trash + "/info").size()) << round;
    fs::remove_all(locations.trash);
  }
  std::printf("the copy was refused %d times and moved before the swap %d times\n", refused, moved);
}

}  // namespace
}  // namespace corvane::safety::DuplicateFileSafety
