// Temporary-file leftovers on real files in a temporary folder: the name
// rule, who may list and delete, which files count, paging and deletion.
#include "safety/TemporaryFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fs/FileFlags.h"
#include "platform/trash/TrashLocations.h"
#include "platform/user/DarwinUserTempDirectory.h"
#include "platform/user/HomeFolders.h"
#include "support/TestFiles.h"
#include "support/TestUser.h"

namespace corvane::safety {
namespace {

namespace Rules = UninstallLeftoverRules;
namespace fs = std::filesystem;
using Rules::TemporaryFile;

// The Trash rules as this machine's home folders and trash folders give them.
TrashSafety::Environment systemTrash() {
  return TrashSafety::environmentFrom(platform::systemHomeFolders(), platform::systemTrashLocations(),
                                      platform::statxFileFlagReader());
}

// Together with kMaker this is the pair that passes the check on who may list and delete. The
// identifier is compared with its case.
constexpr const char* kBundle = "com.openai.codex";

// Fills in the team alone and leaves the other members empty or false, so the tests vary only that
// part of the identity.
std::optional<UninstallSigningIdentity> signedBy(const std::string& team) {
  return UninstallSigningIdentity{team, {}, {}, false, {}};
}
const std::optional<UninstallSigningIdentity> kMaker = signedBy("2DC432GLL2");

// Answers the per-user temporary folder with a fixed value.
class FixedStrings final : public platform::ConfigurationStrings {
 public:
  explicit FixedStrings(std::optional<std::string> value) : value_(std::move(value)) {}
  // Behaves like confstr: 0 means there is no value, otherwise the result is the full length with
  // its NUL, even when the buffer holds less. The caller detects a cut value by comparing the
  // result with its buffer size.
  std::size_t read(int name, char* buffer, std::size_t size) const override {
    if (name != platform::kDarwinUserTempDirectoryName || !value_) return 0;
    // Leaves one byte for the NUL, so `size` must be at least 1.
    const std::size_t copied = std::min(value_->size(), size - 1);
    std::memcpy(buffer, value_->data(), copied);
    buffer[copied] = '\0';
    return value_->size() + 1;
  }

 private:
  std::optional<std::string> value_;
};

// The scratch folder plays the per-user temporary folder. The helpers default to the accepted
// bundle and signer, so a test passes these only when it wants a refusal.
class TemporaryFiles : public ::testing::Test {
 protected:
  // A file of `bytes` bytes modified at `seconds` (plus nanoseconds).
  std::string file(const std::string& name, double seconds = 1'700'000'000, std::size_t bytes = 10) {
    const std::string path = dir / name;
    // The stream is a temporary and closes at the end of this statement. That has to happen before
    // the times are set, because a later write would replace the modification time.
    std::ofstream(path) << std::string(bytes, 'x');
    const auto whole = static_cast<time_t>(seconds);
    // The fraction becomes nanoseconds, and adding 0.5 before the cast rounds to the nearest one:
    // a time ending in .25 gives 250,000,000.
    const timespec when{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9 + 0.5)};
    const timespec times[2] = {when, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return path;
  }
  // Builds a valid suffix of exactly six characters, such as a00007 for 7. The zero padding makes
  // the order of names the order of numbers, which the paging tests rely on. Numbers above 99999
  // do not fit the buffer of seven.
  static std::string name(int i) {
    char suffix[7];
    std::snprintf(suffix, sizeof suffix, "a%05d", i);
    return std::string(".com.openai.codex.") + suffix;
  }
  // No cursor asks for the first page. No value in the result means the listing was refused or the
  // folder could not be read, which differs from an empty page.
  std::optional<Rules::TemporaryFilePage> page(const std::optional<Rules::TemporaryFileCursor>& cursor = std::nullopt,
                                               const std::optional<UninstallSigningIdentity>& identity = kMaker,
                                               const std::string& bundle = kBundle) {
    return Rules::temporaryFilePage(bundle, identity, cursor, dir.path(), systemTrash());
  }
  std::vector<std::string> names(const Rules::TemporaryFilePage& p) {
    std::vector<std::string> out;
    for (const auto& f : p.files) out.push_back(f.name);
    return out;
  }
  platform::Result<std::int64_t> remove(const std::string& path,
                                        const std::optional<UninstallSigningIdentity>& identity = kMaker,
                                        const std::string& bundle = kBundle) {
    return Rules::deleteTemporaryFile(path, bundle, identity, dir.path(), systemTrash());
  }
  // The full text of a refusal. The path appears just as it was passed in, so a form such as "//"
  // must come back unchanged.
  static std::string guardError(const std::string& path) {
    return "Not deleted (outside app data locations): " + path + " [Corvane.UninstallGuard:1200]";
  }
  // Turns success and failure into one string, so a single comparison covers both and a failing
  // test prints the actual error.
  static std::string describe(const platform::Result<std::int64_t>& result) {
    if (result) return std::to_string(*result) + " bytes";
    return result.error().description;
  }

  testing::ScratchDir dir;
};

TEST(TemporaryFileNames, FollowTheBundleIdentifierAndSixLettersOrDigits) {
  struct Case {
    std::string name;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{{".com.openai.codex.Ab12Cd", true},
                                         {".com.openai.codex.000000", true},
                                         {".com.openai.codex.Ab12C", false},
                                         {".com.openai.codex.Ab12Cde", false},
                                         {".com.openai.codex.Ab-2Cd", false},
                                         {".com.openai.codex.Ab12C\u00e9", false},
                                         {".com.openai.codex.Ab12\u00e9", false},
                                         {"com.openai.codex.Ab12Cd", false},
                                         {".com.openai.Codex.Ab12Cd", false},
                                         {".com.openai.codex.Ab12C/", false},
                                         {".com.openai.codexAAb12Cd", false},
                                         {".com.openai.codex.", false}})
    EXPECT_EQ(Rules::isTemporaryFileName(c.name, kBundle), c.matches) << c.name;
  // The name rule takes the bundle as given and does not ask whether that application may list or
  // delete.
  EXPECT_TRUE(Rules::isTemporaryFileName(".x.y.abcdef", "x.y"));
}

// Listing, enumerating, collecting paths and deleting each make the same check, so each is called
// with every wrong pair.
TEST_F(TemporaryFiles, OnlyTheSignedApplicationMayListOrDelete) {
  const std::string path = file(".com.openai.codex.Ab12Cd");
  struct Case {
    std::string bundle;
    std::optional<UninstallSigningIdentity> identity;
  };
  // The first two rows pair the right team with a wrong bundle, one of them wrong only in case.
  // The other three pair the right bundle with no signature, another team and an empty team.
  for (const auto& c : std::vector<Case>{{"com.openai.chat", kMaker},
                                         {"com.openai.Codex", kMaker},
                                         {kBundle, std::nullopt},
                                         {kBundle, signedBy("UBF8T346G9")},
                                         {kBundle, signedBy("")}}) {
    const std::string who = c.bundle + " " + (c.identity ? c.identity->teamID : "unsigned");
    EXPECT_EQ(page(std::nullopt, c.identity, c.bundle), std::nullopt) << who;
    // Shows that a refusal comes before any file is reported, not merely that the return value is
    // empty.
    bool ran = false;
    EXPECT_EQ(Rules::enumerateTemporaryFiles(c.bundle, c.identity, dir.path(), systemTrash(),
                                             [&](const std::string&, std::int64_t, double) { ran = true; }),
              std::nullopt);
    EXPECT_FALSE(ran) << who;
    EXPECT_TRUE(Rules::temporaryFilePaths(c.bundle, c.identity, FixedStrings(dir.path()), systemTrash()).empty()) << who;
    EXPECT_EQ(describe(remove(path, c.identity, c.bundle)), guardError(path)) << who;
  }
  EXPECT_TRUE(fs::exists(path));
  // The same file is listed for the right pair, so the refusals above came from the identity and
  // not from the folder or the name.
  ASSERT_TRUE(page());
  EXPECT_EQ(names(*page()), std::vector<std::string>{".com.openai.codex.Ab12Cd"});
}

// Link, folder, hard-linked file and foreign file all have valid names, so only the checks on the
// entry itself can leave them out. Deletion has to apply the same checks as the listing.
TEST_F(TemporaryFiles, OnlyPlainSingleLinkFilesOfTheUserCount) {
  const std::string good = file(".com.openai.codex.GOOD01", 1'700'000'000.25, 5000);
  const std::string link = dir / ".com.openai.codex.LINK01";
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  const std::string folder = dir / ".com.openai.codex.DIR001";
  fs::create_directory(folder);
  const std::string linked = file(".com.openai.codex.HARD01");
  // The second name raises the link count to 2. Deleting one name would then free no space, and
  // the contents would live on under the other.
  ASSERT_EQ(::link(linked.c_str(), (dir / "second-name").c_str()), 0);
  // A file of another user needs root to be made; without it that case is
  // left out.
  const std::string foreign = file(".com.openai.codex.USER01");
  // Needs root to give the file away and also an account with the test user's name; the pointer
  // stays null if either is absent.
  const passwd* user = ::geteuid() == 0 ? ::getpwnam(std::string(testing::kTestUserName).c_str()) : nullptr;
  if (user != nullptr) {
    ASSERT_EQ(::chown(foreign.c_str(), user->pw_uid, user->pw_gid), 0);
  } else {
    // Left in place it would be an ordinary file of the current user and would appear in the
    // listing.
    fs::remove(foreign);
  }
  file("unrelated.tmp");
  // Seven characters after the dot, one too many for the name rule.
  file(".com.openai.codex.TOOLONG");

  struct stat status {};
  ASSERT_EQ(::lstat(good.c_str(), &status), 0);
  std::vector<TemporaryFile> listed;
  // The folder is passed with a trailing "/" and must come back without it, since deletion
  // compares paths as text.
  const auto folderPath = Rules::enumerateTemporaryFiles(
      kBundle, kMaker, dir.path() + "/", systemTrash(), [&](const std::string& n, std::int64_t size, double at) {
        listed.push_back({n, size, at});
      });
  EXPECT_EQ(folderPath, dir.path());
  // st_blocks counts units of 512 bytes whatever the file system's block size. With blocks of 4096
  // bytes, a file of 5000 bytes takes two of them: 16 units, or 8192 bytes.
  const std::vector<TemporaryFile> expected = {
      {".com.openai.codex.GOOD01", static_cast<std::int64_t>(status.st_blocks) * 512, 1'700'000'000.25}};
  EXPECT_EQ(listed, expected);
  // Cannot fail by chance, as 5000 is no multiple of 512.
  EXPECT_NE(expected[0].size, 5000) << "the size is the allocated size, not the length";

  // Without a foreign file the link is simply tried a second time, which works because nothing was
  // deleted the first time.
  for (const auto& path : {link, folder, linked, user != nullptr ? foreign : link}) {
    EXPECT_EQ(describe(remove(path)), guardError(path));
    struct stat after {};
    // lstat looks at the entry itself, so the link counts as present without regard to its target.
    EXPECT_EQ(::lstat(path.c_str(), &after), 0) << path << " must stay";
  }
  EXPECT_TRUE(fs::exists(good));
}

// The files are made oldest first, half a second apart, and must come back in reverse. Half
// seconds also show that the fraction of the time takes part in the order.
TEST_F(TemporaryFiles, PagesHoldFiftyNewestFirstUntilTheLast) {
  for (int i = 0; i < 120; ++i) file(name(i), 1'700'000'000 + i * 0.5);
  std::vector<std::string> seen;
  std::optional<Rules::TemporaryFileCursor> cursor;
  for (const auto& [size, hasMore] : std::vector<std::pair<std::size_t, bool>>{{50, true}, {50, true}, {20, false}}) {
    const auto p = page(cursor);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->files.size(), size);
    EXPECT_EQ(p->hasMore, hasMore);
    for (const auto& f : p->files) seen.push_back(f.name);
    // The cursor is the last file shown, by name and time, not a position. The next page therefore
    // starts right after that file.
    cursor = Rules::TemporaryFileCursor{p->files.back().name, p->files.back().modifiedAt};
  }
  ASSERT_EQ(seen.size(), 120u);
  // The 120 names in exact order prove that no file was skipped or repeated at the page borders.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], name(119 - i));
  // Past the end there is still a page, an empty one; no value would mean a refusal or an
  // unreadable folder.
  EXPECT_EQ(page(cursor), (Rules::TemporaryFilePage{{}, false})) << "nothing after the oldest";
}

// A full page alone must not announce another one: with 50 files hasMore is false, so it has to
// depend on a 51st file.
TEST_F(TemporaryFiles, ExactlyFiftyFilesMakeOnePageAndEqualTimesGoByName) {
  for (int i = 0; i < 50; ++i) file(name(i), 1'700'000'000);
  auto first = page();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files.size(), 50u);
  EXPECT_FALSE(first->hasMore);
  EXPECT_EQ(first->files.front().name, name(0));
  EXPECT_EQ(first->files.back().name, name(49));

  // All times are equal here, so the name alone decides what follows the cursor: the first file is
  // left out and 49 remain.
  const auto after = page(Rules::TemporaryFileCursor{name(0), 1'700'000'000});
  ASSERT_TRUE(after);
  ASSERT_EQ(after->files.size(), 49u);
  EXPECT_EQ(after->files.front().name, name(1)) << "a cursor with the same time and the first name";
  // The cursor is a place in the order and need not belong to a file. One second newer than all
  // files, it leaves all 50 after it.
  EXPECT_EQ(page(Rules::TemporaryFileCursor{"", 1'700'000'001})->files.size(), 50u) << "cursor names no file";
  EXPECT_EQ(page(Rules::TemporaryFileCursor{name(49), 1'700'000'000})->files.size(), 0u);
}

// Newer times come first, equal times go by name, and full ties keep their order: the two entries
// a with time 5 stay with size 2 before size 4.
TEST(TemporaryFilePageOrder, SortIsStableAndCursorExcludesItself) {
  std::vector<TemporaryFile> files = {{"b", 1, 5}, {"a", 2, 5}, {"c", 3, 9}, {"a", 4, 5}};
  Rules::sortTemporaryFiles(files);
  EXPECT_EQ(files, (std::vector<TemporaryFile>{{"c", 3, 9}, {"a", 2, 5}, {"a", 4, 5}, {"b", 1, 5}}));

  std::vector<TemporaryFile> collected;
  const Rules::TemporaryFileCursor cursor{"b", 5};
  // After the cursor b at 5 come later names with time 5 and all older times. So c at 5 and a at 4
  // are collected, while a at 5, b itself and the newer z are not.
  for (const auto& f : std::vector<TemporaryFile>{{"a", 0, 5}, {"b", 0, 5}, {"c", 0, 5}, {"z", 0, 6}, {"a", 0, 4}})
    Rules::collectPageCandidate(f, cursor, collected);
  EXPECT_EQ(collected, (std::vector<TemporaryFile>{{"c", 0, 5}, {"a", 0, 4}}));
}

// Deletion accepts just the text the listing would give. Most of the other forms lead to the same
// file and are refused all the same, and so is a valid name one folder further down.
TEST_F(TemporaryFiles, DeletesOnlyThePathWrittenAsListed) {
  const std::string path = file(".com.openai.codex.Ab12Cd", 1'700'000'000, 9000);
  struct stat status {};
  // Taken before the deletion, because the expected size cannot be read afterwards.
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  const std::string alias = dir / "alias";
  ASSERT_EQ(::symlink(dir.path().c_str(), alias.c_str()), 0);
  fs::create_directory(dir / "sub");
  const std::string nested = dir / "sub/.com.openai.codex.Ab12Cd";
  std::ofstream(nested) << "x";

  for (const auto& form : {dir.path() + "//.com.openai.codex.Ab12Cd", alias + "/.com.openai.codex.Ab12Cd",
                           dir.path() + "/./.com.openai.codex.Ab12Cd", path + "/", nested,
                           std::string(".com.openai.codex.Ab12Cd"), std::string()}) {
    EXPECT_EQ(describe(remove(form)), guardError(form));
    // Checked after each form, so a wrong deletion is reported with the form that caused it.
    EXPECT_TRUE(fs::exists(path)) << form;
  }
  EXPECT_TRUE(fs::exists(nested));

  // A folder given through a link is resolved, and the listing's form works.
  const auto listed = Rules::temporaryFilePaths(kBundle, kMaker, FixedStrings(alias + "/"), systemTrash());
  // The link and its trailing slash are gone from the result: the listed path is the one below the
  // real folder.
  ASSERT_EQ(listed, (std::vector<Rules::TemporaryFilePath>{{path, static_cast<std::int64_t>(status.st_blocks) * 512}}));
  // The folder is again given through the link while the path has its resolved form, and the two
  // must still fit together. The result is the allocated size that was freed.
  EXPECT_EQ(describe(Rules::deleteTemporaryFile(path, kBundle, kMaker, alias, systemTrash())),
            std::to_string(status.st_blocks * 512) + " bytes");
  EXPECT_FALSE(fs::exists(path));
  // A file that has vanished counts as success with nothing freed, so deleting twice is no error.
  EXPECT_EQ(describe(remove(path)), "0 bytes") << "already gone";
  EXPECT_TRUE(Rules::temporaryFilePaths(kBundle, kMaker, FixedStrings(std::nullopt), systemTrash()).empty());
}

TEST_F(TemporaryFiles, AnUnlistableFolderGivesNoPageAndASystemErrorOnDelete) {
  // A missing folder gives no page, but deleting in it succeeds with 0 bytes, just like a file
  // that is already gone. Only the unreadable folder further down gives an error.
  EXPECT_EQ(Rules::temporaryFilePage(kBundle, kMaker, std::nullopt, dir / "missing", systemTrash()), std::nullopt);
  EXPECT_EQ(describe(Rules::deleteTemporaryFile(dir / "missing/.com.openai.codex.Ab12Cd", kBundle, kMaker,
                                                dir / "missing", systemTrash())),
            "0 bytes");

  CORVANE_SKIP_WITHOUT_TEST_USER();
  const std::string locked = dir / "locked";
  fs::create_directory(locked);
  std::ofstream(locked + "/.com.openai.codex.Ab12Cd") << "x";
  // The test user must be able to pass through the scratch folder. The permission error then comes
  // from the locked folder alone, which only its owner may enter.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  const int result = testing::runAsTestUser([&] {
    if (Rules::temporaryFilePage(kBundle, kMaker, std::nullopt, locked, systemTrash())) return 1;
    const auto deleted = Rules::deleteTemporaryFile(locked + "/.com.openai.codex.Ab12Cd", kBundle, kMaker, locked,
                                                    systemTrash());
    // Here the file may well exist, so the system's error has to reach the caller with its errno
    // value instead of turning into 0 bytes.
    if (deleted || deleted.error().domain != "NSPOSIXErrorDomain" || deleted.error().code != EACCES) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: a page from an unreadable folder, 2: no permission error";
  EXPECT_TRUE(fs::exists(locked + "/.com.openai.codex.Ab12Cd"));
}

// The exact text pins member names and their order. A record without one of its members is
// rejected as a whole: the file lacks modifiedAt and the page lacks hasMore, and neither gets a
// default.
TEST(TemporaryFileRecords, JsonFormsRoundTripAndRequireEveryMember) {
  const Rules::TemporaryFilePage page{{{".com.openai.codex.Ab12Cd", 4096, 1700000000.5}}, true};
  const std::string text = records::encodeToString(page);
  EXPECT_EQ(text, R"({"files":[{"name":".com.openai.codex.Ab12Cd","size":4096,"modifiedAt":1700000000.5}],"hasMore":true})");
  EXPECT_EQ(records::decodeRecord<Rules::TemporaryFilePage>(nlohmann::json::parse(text)), page);
  EXPECT_EQ(records::decodeRecord<TemporaryFile>(nlohmann::json::parse(R"({"name":"x","size":1})")), std::nullopt);
  EXPECT_EQ(records::decodeRecord<Rules::TemporaryFilePage>(nlohmann::json::parse(R"({"files":[]})")), std::nullopt);
}

TEST(DarwinUserTempDirectory, TakesTheValueBeforeItsNulWhenItFits) {
  EXPECT_EQ(platform::darwinUserTempDirectory(FixedStrings(std::string("/var/tmp/x/"))), "/var/tmp/x/");
  EXPECT_EQ(platform::darwinUserTempDirectory(FixedStrings(std::nullopt)), std::nullopt);
  // The longest value that fits: 1023 bytes and the NUL fill 1024.
  EXPECT_EQ(platform::darwinUserTempDirectory(FixedStrings(std::string(1023, 'a'))), std::string(1023, 'a'));
  // One byte more needs 1025, and the answer is no folder at all instead of a shortened path that
  // could name another one.
  EXPECT_EQ(platform::darwinUserTempDirectory(FixedStrings(std::string(1024, 'a'))), std::nullopt);
  // The byte 0xFF is never valid UTF-8 and is replaced by U+FFFD.
  EXPECT_EQ(platform::darwinUserTempDirectory(FixedStrings(std::string("/t/\xff"))), "/t/\uFFFD");
  // Without an explicit folder the configured one is used, with doubled slashes, "." and the
  // trailing slash removed. An explicit folder, as in the next line, needs no configured value.
  EXPECT_EQ(Rules::temporaryDirectory(std::nullopt, FixedStrings(std::string("/var//tmp/./"))), "/var/tmp");
  EXPECT_EQ(Rules::temporaryDirectory(std::string("/var/tmp/"), FixedStrings(std::nullopt)), "/var/tmp");
  EXPECT_EQ(Rules::temporaryDirectory(std::nullopt, FixedStrings(std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace corvane::safety
