/*
 * Moves real files into a trash folder below a scratch directory and checks the moved item, its
 * record and the names given. The fixture's trashItem examines an item and moves it at once; tests
 * about changes in between take the status and the folder descriptor themselves, alter the disk
 * and then call moveToTrash. Tests that need another mount or a full disk work in a private mount
 * namespace. The last two tests check the naming and the folder recognition without moving
 * anything.
 */
#include "platform/trash/Trash.h"
#include "platform/fs/UniqueFd.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

// Every byte but letters, digits and "-._~/" as %XX, as trash records hold paths.
std::string percentEncoded(const std::string& path) {
  std::string encoded;
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 || std::strchr("-._~/", c) != nullptr) {
      encoded += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

EntryStatus statusOf(const std::string& path) { return statEntry(AT_FDCWD, path, FollowLinks::no).value(); }

class TrashTest : public ::testing::Test {
 protected:
  // The status is taken just before the move, so the item still matches it. The item is named
  // twice, by the held folder with its name and by the full path.
  Status trashItem(const std::string& folder, const std::string& name) {
    UniqueFd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string path = folder + "/" + name;
    return trash.moveToTrash(parent.get(), name, path, statusOf(path));
  }

  // The order of these members matters: locations reads scratch, and trash is built from
  // locations.
  ScratchDir scratch;
  testing::FakeTrashLocations locations = [this] {
    testing::FakeTrashLocations l;
    l.trash = scratch / "home/.local/share/Trash";
    return l;
  }();
  FreedesktopTrash trash{locations, systemClock()};
};

TEST_F(TrashTest, MovesIntoFilesAfterWritingTheRecord) {
  testing::writeFile(scratch / "docs/r\u00E9sum\u00E9 #1.txt", "hello");
  ASSERT_TRUE(trashItem(scratch / "docs", "r\u00E9sum\u00E9 #1.txt"));

  EXPECT_FALSE(testing::exists(scratch / "docs/r\u00E9sum\u00E9 #1.txt"));
  EXPECT_EQ(testing::readFile(locations.trash + "/files/r\u00E9sum\u00E9 #1.txt"), "hello");
  const std::string info = testing::readFile(locations.trash + "/info/r\u00E9sum\u00E9 #1.txt.trashinfo");
  // The scratch folder's own path may hold spaces and other letters too.
  const std::string record = "[Trash Info]\nPath=" + percentEncoded(scratch / "docs/r\u00E9sum\u00E9 #1.txt") + "\n";
  ASSERT_TRUE(info.starts_with(record + "DeletionDate=")) << info;
  // The time comes from the system clock, so only its shape can be checked.
  EXPECT_TRUE(std::regex_match(info.substr(record.size()),
                               std::regex("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  struct stat folder{};
  ASSERT_EQ(::stat(locations.trash.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, GivesClashingNamesNewOnesAndReplacesNothing) {
  // The contents tell the rounds apart: round 0 keeps report.txt, round 1 becomes report.2.txt and
  // round 2 report.3.txt.
  for (int round = 0; round < 3; ++round) {
    testing::writeFile(scratch / "docs/report.txt", std::to_string(round));
    ASSERT_TRUE(trashItem(scratch / "docs", "report.txt"));
  }
  // A leftover without its record is not replaced either.
  testing::writeFile(locations.trash + "/files/notes");
  // The name notes is free among the records but taken among the files, so the item and its record
  // both have to become notes.2.
  testing::writeFile(scratch / "docs/notes", "new");
  ASSERT_TRUE(trashItem(scratch / "docs", "notes"));

  EXPECT_EQ(testing::readFile(locations.trash + "/files/report.txt"), "0");
  EXPECT_EQ(testing::readFile(locations.trash + "/files/report.2.txt"), "1");
  EXPECT_EQ(testing::readFile(locations.trash + "/files/report.3.txt"), "2");
  EXPECT_EQ(testing::readFile(locations.trash + "/files/notes.2"), "new");
  EXPECT_EQ(testing::listNames(locations.trash + "/info"),
            (std::vector<std::string>{"notes.2.trashinfo", "report.2.txt.trashinfo", "report.3.txt.trashinfo",
                                      "report.txt.trashinfo"}));
}

TEST_F(TrashTest, LeavesAnItemThatChangedSinceItWasExamined) {
  testing::writeFile(scratch / "docs/a", "a");
  testing::writeFile(scratch / "docs/b", "b");
  const EntryStatus examined = statusOf(scratch / "docs/a");
  // The path stays the same but now leads to the file that was b, whose inode differs from the
  // examined one.
  ASSERT_EQ(::rename((scratch / "docs/b").c_str(), (scratch / "docs/a").c_str()), 0);
  UniqueFd parent(::open((scratch / "docs").c_str(), O_PATH | O_DIRECTORY));
  EXPECT_FALSE(trash.moveToTrash(parent.get(), "a", scratch / "docs/a", examined));
  EXPECT_EQ(testing::readFile(scratch / "docs/a"), "b");
  EXPECT_TRUE(testing::listNames(locations.trash + "/info").empty());
}

// The held folder is no longer where the path leads once the move is done:
// the item goes back, and no record names the path.
TEST_F(TrashTest, AnItemWhoseFolderLeftItsPathGoesBack) {
  const struct {
    const char* name;
    bool link;  // a link takes the folder's place, or nothing does
  } cases[] = {{"replaced by a link", true}, {"moved away", false}};
  for (const auto& c : cases) {
    // Different contents in the two folders show which file was touched.
    testing::writeFile(scratch / "docs/a", "aaaa");
    testing::writeFile(scratch / "elsewhere/a", "other");
    const EntryStatus examined = statusOf(scratch / "docs/a");
    // The descriptor stays with the folder when it is renamed, so it leads to docs.moved while the
    // path leads to the link or to nothing.
    UniqueFd parent(::open((scratch / "docs").c_str(), O_PATH | O_DIRECTORY));
    ASSERT_EQ(::rename((scratch / "docs").c_str(), (scratch / "docs.moved").c_str()), 0);
    if (c.link) {
      ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), (scratch / "docs").c_str()), 0);
    }
    EXPECT_FALSE(trash.moveToTrash(parent.get(), "a", scratch / "docs/a", examined, TrashMatch::sameContents))
        << c.name;
    EXPECT_EQ(testing::readFile(scratch / "docs.moved/a"), "aaaa") << c.name;
    EXPECT_EQ(testing::readFile(scratch / "elsewhere/a"), "other") << c.name;
    EXPECT_TRUE(testing::listNames(locations.trash + "/files").empty()) << c.name;
    EXPECT_TRUE(testing::listNames(locations.trash + "/info").empty()) << c.name;
    ::unlink((scratch / "docs").c_str());
    // Clears the way for the next case, which creates docs and renames it to docs.moved again.
    std::filesystem::remove_all(scratch / "docs.moved");
    std::filesystem::remove_all(scratch / "elsewhere");
  }
  // A path that reaches the folder through a link of its own still goes.
  testing::writeFile(scratch / "real/b", "b");
  ASSERT_EQ(::symlink((scratch / "real").c_str(), (scratch / "via").c_str()), 0);
  UniqueFd parent(::open((scratch / "via").c_str(), O_PATH | O_DIRECTORY));
  // The path and the held folder both end at the folder real, so the link in the path does no
  // harm. What counts is where the path leads, not how it is spelled.
  EXPECT_TRUE(trash.moveToTrash(parent.get(), "b", scratch / "via/b", statusOf(scratch / "real/b")));
  EXPECT_EQ(testing::readFile(locations.trash + "/files/b"), "b");
}

TEST_F(TrashTest, AFileMovedForItsContentsMustKeepItsLengthAndModificationTime) {
  testing::writeFile(scratch / "docs/a", "aaaa");
  const EntryStatus examined = statusOf(scratch / "docs/a");
  UniqueFd parent(::open((scratch / "docs").c_str(), O_PATH | O_DIRECTORY));
  // UTIME_OMIT leaves the access time alone. Only the modification time moves, by ten seconds,
  // while inode and length stay as examined.
  const timespec later[2] = {{0, UTIME_OMIT}, {examined.modified.seconds + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "docs/a").c_str(), later, 0), 0);
  EXPECT_FALSE(trash.moveToTrash(parent.get(), "a", scratch / "docs/a", examined, TrashMatch::sameContents));
  EXPECT_TRUE(testing::exists(scratch / "docs/a"));
  EXPECT_TRUE(testing::listNames(locations.trash + "/info").empty());

  // The same file under its device and inode alone still goes; so does one
  // whose only change is its status (a move changes that itself).
  ASSERT_TRUE(trash.moveToTrash(parent.get(), "a", scratch / "docs/a", examined));
  testing::writeFile(scratch / "docs/b", "bbbb");
  const EntryStatus b = statusOf(scratch / "docs/b");
  // chmod changes the mode and the status change time, but neither the length nor the modification
  // time.
  ASSERT_EQ(::chmod((scratch / "docs/b").c_str(), 0600), 0);
  EXPECT_TRUE(trash.moveToTrash(parent.get(), "b", scratch / "docs/b", b, TrashMatch::sameContents));
  EXPECT_EQ(testing::readFile(locations.trash + "/files/b"), "bbbb");
}

TEST_F(TrashTest, UsesTheTopTrashOfAnotherMountAndFailsWhenThereIsNone) {
  testing::fs::create_directories(scratch / "mnt");
  // The body returns a number instead of asserting: 0 is success, 3 means that a mount was
  // refused, and the others name the step that failed.
  const int result = testing::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", (scratch / "mnt").c_str(), "tmpfs", 0, "size=1m,mode=755") != 0) return 3;
    testing::writeFile(scratch / "mnt/dir/item", "x");
    if (!trashItem(scratch / "mnt/dir", "item")) return 4;
    // The trash at the top of a mount carries the user's number, so 1000 gives .Trash-1000.
    const std::string uid = std::to_string(::geteuid());
    if (testing::readFile(scratch / "mnt/.Trash-" + uid + "/files/item") != "x") return 5;
    if (!testing::exists(scratch / "mnt/.Trash-" + uid + "/info/item.trashinfo")) return 6;

    // A read-only mount has no trash folder to take the item: it stays.
    testing::writeFile(scratch / "mnt/dir/kept", "k");
    if (::mount(nullptr, (scratch / "mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 3;
    ::rename((scratch / ("mnt/.Trash-" + uid)).c_str(), (scratch / "mnt/gone").c_str());
    const auto trashed = trashItem(scratch / "mnt/dir", "kept");
    if (trashed) return 7;
    return testing::readFile(scratch / "mnt/dir/kept") == "k" ? 0 : 8;
  });
  // Without the right to mount, the test is skipped rather than failed.
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

TEST_F(TrashTest, TenThousandItemsOfOneNameEachTakeAFewProbes) {
  // After the name itself and three numbered ones every further item gets a
  // random tag, so no move walks the names already taken, and none fails
  // for a clash.
  constexpr int kItems = 10000;
  testing::fs::create_directories(scratch / "docs");
  for (int i = 0; i < kItems; ++i) {
    // Each item holds its own number, which later shows which one got which name.
    testing::writeFile(scratch / "docs/index.js", std::to_string(i));
    ASSERT_TRUE(trashItem(scratch / "docs", "index.js")) << "item " << i;
  }
  const auto files = testing::listNames(locations.trash + "/files");
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kItems));
  // Eight characters out of 32 give 2^40 tags, so a clash among ten thousand items is very
  // unlikely.
  const std::regex tagged("index\\.[a-z2-7]{8}\\.js");
  std::size_t numbered = 0;
  for (const auto& name : files) {
    if (name == "index.js" || name == "index.2.js" || name == "index.3.js" || name == "index.4.js") {
      ++numbered;
    } else {
      EXPECT_TRUE(std::regex_match(name, tagged)) << name;
    }
  }
  // The plain name and the numbers 2, 3 and 4. Numbering starts at 2, so index.4.js is the fourth
  // item, the one holding "3".
  EXPECT_EQ(numbered, 4u);
  EXPECT_EQ(testing::listNames(locations.trash + "/info").size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(testing::readFile(locations.trash + "/files/index.js"), "0");
  EXPECT_EQ(testing::readFile(locations.trash + "/files/index.4.js"), "3");
}

TEST_F(TrashTest, AFullDiskLeavesTheItemWhereItWasWithoutAHalfRecord) {
  testing::fs::create_directories(scratch / "full");
  const int result = testing::runInPrivateMountNamespace([&] {
    // The small size lets the filler use up the space quickly.
    if (::mount("tmpfs", (scratch / "full").c_str(), "tmpfs", 0, "size=64k,mode=755") != 0) return 3;
    // The trash folders exist; then the disk fills up.
    testing::writeFile(scratch / "full/dir/first", "1");
    if (!trashItem(scratch / "full/dir", "first")) return 4;
    testing::writeFile(scratch / "full/dir/item", "keep me");
    {
      // Writes blocks until one fails. The inner scope closes the stream before the move is tried.
      std::ofstream filler(scratch / "full/filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size())) {
      }
    }
    const auto trashed = trashItem(scratch / "full/dir", "item");
    if (trashed) return 5;
    if (testing::readFile(scratch / "full/dir/item") != "keep me") return 6;
    const std::string trash = scratch / ("full/.Trash-" + std::to_string(::geteuid()));
    // The earlier item's record must be the only one: a record for an item that never arrived
    // would have nothing to restore.
    if (testing::listNames(trash + "/info") != std::vector<std::string>{"first.trashinfo"}) return 7;
    return testing::listNames(trash + "/files") == std::vector<std::string>{"first"} ? 0 : 8;
  });
  if (result == -1 || result == 3) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

TEST(TrashNames, StayShortEnoughForTheirRecords) {
  EXPECT_EQ(trashEntryName("a.txt", ""), "a.txt");
  EXPECT_EQ(trashEntryName("a.txt", "2"), "a.2.txt");
  // A leading dot does not begin an extension, so the tag goes to the end.
  EXPECT_EQ(trashEntryName(".bashrc", "3"), ".bashrc.3");
  // Only the last extension stays behind the tag.
  EXPECT_EQ(trashEntryName("archive.tar.gz", "k2x7ab3q"), "archive.tar.k2x7ab3q.gz");
  const std::string longName(250, 'n');
  // The 10 is the length of ".trashinfo" and 255 the usual limit for a file name. 250 + 10 would
  // exceed it, so the name has to be cut to 245 bytes or fewer.
  EXPECT_LE(trashEntryName(longName, "").size() + 10, 255u);
  EXPECT_LE(trashEntryName(longName + ".txt", "k2x7ab3q").size() + 10, 255u);
  // A cut never splits a character.
  std::string accented;
  // Two bytes each, 250 in all. A cut at exactly 245 bytes would leave half a character, so an
  // even size shows that the cut moved back to a whole one.
  for (int i = 0; i < 125; ++i) accented += "\u00E9";
  EXPECT_EQ(trashEntryName(accented, "").size() % 2, 0u);
}

TEST(TrashFolders, CountTheHomeTrashAndTheTopTrashesOfMounts) {
  TrashFolders folders;
  folders.homeTrashes = {"/home/ann/.local/share/Trash"};
  folders.mountPoints = {"/", "/media/usb", "/srv/with space"};
  // A match has to end at a slash or at the end of the path, so Trashcan is outside. Below a mount
  // point, .Trash counts by itself, while .Trash- needs digits only after the dash: 1000 passes,
  // 10a0 and nothing do not.
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"/home/ann/.local/share/Trash", true},
      {"/home/ann/.local/share/Trash/files/x", true},
      {"/home/ann/.local/share/Trashcan", false},
      {"/.Trash-1000/files/x", true},
      {"/media/usb/.Trash-1000", true},
      {"/media/usb/.Trash/1000/files/x", true},
      {"/media/usb/.Trash", true},
      {"/media/usb/.Trash-", false},
      {"/media/usb/.Trash-10a0", false},
      {"/media/usb/.Trashcan/x", false},
      {"/media/usb/sub/.Trash-1000/x", false},  // not the top of a mount
      {"/srv/with space/.Trash-0/x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(folders.contains(c.path), c.inside) << c.path;
  // The mount point is the fifth field of each line, with a space written as the octal \040. The
  // order of the lines is kept.
  EXPECT_EQ(parseMountPoints("36 35 98:0 / /srv/with\\040space rw - ext4 /dev/x rw\n1 0 1:1 / / rw - ext4 a rw"),
            (std::vector<std::string>{"/srv/with space", "/"}));
}

}  // namespace
}  // namespace corvane::platform
