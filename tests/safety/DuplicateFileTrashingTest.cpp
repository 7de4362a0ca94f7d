// Verified trashing of duplicates on a fixture home with a real Trash:
// every doubt refuses, refusals touch nothing, and a file swapped in at the
// last moment never reaches the Trash. What the command adds around the
// rules (its home folders, Trash and flags) is tested with its service.
#include "safety/DuplicateFileTrashing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <random>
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
    environment.trashHome = home;
    environment.trashFolders = locations.folders();
    environment.flagReader = &flags;
  }

  // The copies of one content: the keep file and `copies` more.
  std::vector<std::string> group(const std::string& folder, int copies, std::uint32_t seed) {
    return testing::duplicateGroup(home, folder, copies, seed);
  }

  // The command's steps below the fixture home, into `into` (the fixture's
  // Trash when none).
  CheckedTrashSteps steps(platform::Trash* into = nullptr) {
    return CheckedTrashSteps(home, environment, into != nullptr ? *into : trash);
  }

  Result run(const std::vector<Plan>& plans, bool validateOnly = false,
             const IsCancelled& isCancelled = neverCancelled, TrashSteps* given = nullptr) {
    auto real = steps();
    return trashVerified(plans, home, validateOnly, isCancelled, given != nullptr ? *given : real);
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

// Other steps with a test's act after each: what happens to the file system
// between the Trash checks and the move, or after a move.
class HookedSteps final : public TrashSteps {
 public:
  explicit HookedSteps(TrashSteps& inner) : inner_(inner) {}
  std::function<void()> afterCheck = [] {};
  std::function<void()> afterMove = [] {};
  platform::Status checkItem(const std::string& path) override {
    auto status = inner_.checkItem(path);
    afterCheck();
    return status;
  }
  platform::Status trashItem(const std::string& path, const Stamp& verified) override {
    auto status = inner_.trashItem(path, verified);
    afterMove();
    return status;
  }

 private:
  TrashSteps& inner_;
};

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

TEST_F(DuplicateTrashing, CancellationReportsNothingForWhatIsLeft) {
  const auto paths = group("Movies", 3, 10);
  const auto other = group("Other", 1, 11);
  auto real = steps();
  HookedSteps hooked(real);
  int moves = 0;
  bool stop = false;
  hooked.afterMove = [&] { stop = ++moves == 1; };
  const auto result = run({planFor(paths), planFor(other)}, false, [&] { return stop; }, &hooked);
  EXPECT_EQ(result.deletedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(result.refusedPaths.empty());
  EXPECT_TRUE(testing::exists(paths[2]) && testing::exists(other[1]));
}

TEST_F(DuplicateTrashing, TheMoveGoesThroughTheFolderReachedWithoutLinks) {
  const auto paths = group("Movies/sub", 1, 15);
  // Right after the Trash checks the copy's folder becomes a link to where
  // it now is: the same file, the same stamp, but no longer reached without
  // following a link.
  auto real = steps();
  HookedSteps hooked(real);
  hooked.afterCheck = [&] {
    fs::rename(home + "/Movies/sub", home + "/Movies/real");
    fs::create_directory_symlink(home + "/Movies/real", home + "/Movies/sub");
  };
  const auto result = run({planFor(paths)}, false, neverCancelled, &hooked);
  EXPECT_EQ(result.refusedPaths, (Paths{paths[1]}));
  EXPECT_TRUE(testing::exists(home + "/Movies/real/copy1.bin"));
  EXPECT_TRUE(trashed().empty());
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
    auto into = steps(&signalling);
    const auto result = run(
        {plan}, false,
        [&] {
          if (++asked == 2) phaseTwo = true;  // the first question of phase two
          return false;
        },
        &into);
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
