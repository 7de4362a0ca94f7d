/*
 * Checks a key-value settings store kept in one JSON file, both through its calls and through the
 * bytes it leaves on disk. The fixture gives a test a scratch folder and a path in it; values
 * written through one store object are read back through another, or parsed straight from the
 * file, so a value held just in memory would not pass. Further tests put damaged content, a FIFO
 * or a folder at the path, take away write permission, and run writers in parallel threads and
 * processes. The last two tests concern where the file is placed, with the home folders,
 * environment and container faked.
 */
#include "platform/user/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "support/FakeHomeFolders.h"
#include "support/TestFiles.h"
#include "support/TestUser.h"

namespace corvane::platform {
namespace {

using nlohmann::json;

using corvane::testing::readFile;
using corvane::testing::writeFile;

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Must stay above folder_ and path_: members are built in declaration order, and both of those
  // are initialized from this one.
  corvane::testing::ScratchDir scratch_;
  const std::string& folder_ = scratch_.path();
  // Just a name at this point. A test starts with nothing at the path unless it puts something
  // there.
  std::string path_ = folder_ + "/defaults.json";
};

// What each getter gives for one key.
struct Seen {
  // An empty optional stands both for a missing key and for a value of another kind; contains()
  // tells the two apart.
  std::optional<std::string> text;
  std::optional<bool> flag;
  std::optional<std::int64_t> integer;
  std::optional<double> number;
  // Compares the four fields together, so a row also fails when a getter that should stay silent
  // gives a value.
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Fills Seen by position, so the calls must stay in the order of its fields.
Seen look(const SettingsStore& store, std::string_view key) {
  return {store.string(key), store.flag(key), store.integer(key), store.doubleValue(key)};
}

TEST_F(SettingsStoreTest, EachKindIsReadOnlyAsItself) {
  struct Row {
    const char* name;
    std::function<bool(SettingsStore&)> set;
    Seen expected;
  };
  // The values are ones that a loose conversion would mix up: the text "2" must not read as a
  // number, 2.0 must not read as an integer, and "", false and 0 must count as present.
  const std::vector<Row> rows = {
      {"text", [](SettingsStore& s) { return s.setString("k", "2"); }, {"2", {}, {}, {}}},
      {"empty text", [](SettingsStore& s) { return s.setString("k", ""); }, {"", {}, {}, {}}},
      {"flag", [](SettingsStore& s) { return s.setFlag("k", false); }, {{}, false, {}, {}}},
      {"integer", [](SettingsStore& s) { return s.setInteger("k", 2); }, {{}, {}, 2, {}}},
      {"whole double", [](SettingsStore& s) { return s.setDouble("k", 2.0); }, {{}, {}, {}, 2.0}},
      {"zero integer", [](SettingsStore& s) { return s.setInteger("k", 0); }, {{}, {}, 0, {}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one file and one key, so a kind left over from the row before would show up
    // here as a second filled field.
    SettingsStore store(path_);
    ASSERT_TRUE(row.set(store));
    EXPECT_EQ(look(store, "k"), row.expected);
    EXPECT_TRUE(store.contains("k"));
    EXPECT_EQ(look(SettingsStore(path_), "k"), row.expected) << "a second store reads the same file";
  }
}

TEST_F(SettingsStoreTest, ValuesSurviveTheFileExactly) {
  SettingsStore store(path_);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // 9223372036854775807 has no exact double, so a trip through floating point on the way to the
  // file or back would change it.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(store.setInteger("min", kMin));
  ASSERT_TRUE(store.setInteger("max", kMax));
  ASSERT_TRUE(store.setDouble("whole", 2.0));
  ASSERT_TRUE(store.setDouble("tenth", 0.1));
  ASSERT_TRUE(store.setDouble("date", 1714556400.25));
  ASSERT_TRUE(store.setDouble("huge", 1e300));
  // Mixes non-ASCII UTF-8 with the characters that JSON must escape: quote, backslash and newline.
  ASSERT_TRUE(store.setString("Corvane.appearancePreference", "Тёмная — \"dark\" / \\ \n"));
  ASSERT_TRUE(store.setString("key with / and \"quotes\"", "x"));

  SettingsStore reader(path_);
  EXPECT_EQ(reader.integer("min"), kMin);
  EXPECT_EQ(reader.integer("max"), kMax);
  EXPECT_EQ(reader.doubleValue("whole"), 2.0);
  // Exact equality, not a tolerance: the decimal text in the file must have enough digits to parse
  // back to the same double, though 0.1 has no exact binary form.
  EXPECT_EQ(reader.doubleValue("tenth"), 0.1);
  EXPECT_EQ(reader.doubleValue("date"), 1714556400.25);
  EXPECT_EQ(reader.doubleValue("huge"), 1e300);
  EXPECT_EQ(reader.string("Corvane.appearancePreference"), "Тёмная — \"dark\" / \\ \n");
  EXPECT_EQ(reader.string("key with / and \"quotes\""), "x");

  // Other programs see the JSON types too: the whole double stays a double.
  const json onDisk = json::parse(readFile(path_));
  // A bare 2 in the file would parse as an integer, so the number has to be written with a
  // fraction or an exponent.
  EXPECT_TRUE(onDisk.at("whole").is_number_float());
  EXPECT_TRUE(onDisk.at("max").is_number_integer());

  // A key changes kind when set again with another.
  ASSERT_TRUE(store.setFlag("whole", true));
  // reader was created and used before this write, so it must notice a change made through another
  // store object.
  EXPECT_EQ(look(reader, "whole"), (Seen{{}, true, {}, {}}));
}

TEST_F(SettingsStoreTest, RemoveDeletesOnlyThatKey) {
  SettingsStore store(path_);
  ASSERT_TRUE(store.setFlag("hasCompletedFirstLaunch", true));
  ASSERT_TRUE(store.setInteger("other", 1));
  ASSERT_TRUE(store.remove("hasCompletedFirstLaunch"));
  EXPECT_FALSE(store.contains("hasCompletedFirstLaunch"));
  EXPECT_EQ(store.flag("hasCompletedFirstLaunch"), std::nullopt);
  EXPECT_EQ(store.integer("other"), 1);
  // Removing a key that is not there succeeds, since the state asked for already holds.
  EXPECT_TRUE(store.remove("never set"));
}

TEST_F(SettingsStoreTest, ReadsWhatAnotherProgramWroteAndKeepsItsOtherValues) {
  writeFile(path_, R"({"count": 3, "big": 18446744073709551615, "whole": 3.0, "exp": 1e3,
                       "on": true, "name": "x", "nothing": null, "list": [1, "a"], "nested": {"a": 1}})");
  SettingsStore store(path_);
  EXPECT_EQ(look(store, "count"), (Seen{{}, {}, 3, {}}));
  EXPECT_EQ(look(store, "big"), Seen{}) << "beyond int64";
  EXPECT_EQ(look(store, "whole"), (Seen{{}, {}, {}, 3.0}));
  // 1e3 is a whole number, but its exponent form makes it floating point for the JSON parser, so
  // doubleValue() answers and integer() does not.
  EXPECT_EQ(look(store, "exp"), (Seen{{}, {}, {}, 1000.0}));
  EXPECT_EQ(look(store, "on"), (Seen{{}, true, {}, {}}));
  // None of the four getters covers these kinds, yet the keys are present. An empty answer from a
  // getter therefore does not prove that a key is absent.
  for (const char* key : {"nothing", "list", "nested"}) {
    EXPECT_EQ(look(store, key), Seen{}) << key;
    EXPECT_TRUE(store.contains(key)) << key;
  }

  // Changing one key rewrites the document, so the values that the store itself cannot read have
  // to be carried over as well.
  ASSERT_TRUE(store.setInteger("count", 4));
  const json onDisk = json::parse(readFile(path_));
  EXPECT_EQ(onDisk.at("count"), 4);
  // 18446744073709551615 is 2^64 - 1: too large for int64, so integer() gave nothing above, but it
  // must come through the rewrite unchanged and not rounded through a double.
  EXPECT_EQ(onDisk.at("big").get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(onDisk.at("whole").is_number_float());
  EXPECT_TRUE(onDisk.at("nothing").is_null());
  EXPECT_EQ(onDisk.at("list"), json::parse(R"([1, "a"])"));
  EXPECT_EQ(onDisk.at("nested"), json::parse(R"({"a": 1})"));
}

TEST_F(SettingsStoreTest, UnusableFileReadsEmptyUntouchedAndAWriteReplacesIt) {
  // The value alone is kMaxFileSize characters long, so the JSON around it takes the file over the
  // cap. The content is well formed; its size is the sole reason to refuse it.
  const std::string oversized = R"({"k": ")" + std::string(SettingsStore::kMaxFileSize, 'a') + R"("})";
  // Several rows contain a plausible "k": 1, so a reader that kept what it had parsed before the
  // error would be caught below.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"empty", ""},
      {"not JSON", "k = 1"},
      {"truncated", R"({"k": 1)"},
      {"array", R"([{"k": 1}])"},
      {"text", R"("k")"},
      {"invalid UTF-8", "{\"k\": 1, \"t\": \"\xff\"}"},
      {"too deep", R"({"k": 1, "d": )" + std::string(100, '[') + std::string(100, ']') + "}"},
      {"over the size cap", oversized},
  };
  for (const auto& [name, content] : rows) {
    SCOPED_TRACE(name);
    writeFile(path_, content);
    SettingsStore store(path_);
    EXPECT_FALSE(store.contains("k"));
    EXPECT_EQ(store.integer("k"), std::nullopt);
    EXPECT_EQ(readFile(path_), content) << "a read must not change the file";

    // Here remove() has to write although the key is absent, which leaves an empty object. With no
    // file at all the same call writes nothing, as a later test checks.
    ASSERT_TRUE(store.remove("absent")) << "a write replaces the unusable file";
    EXPECT_EQ(json::parse(readFile(path_)), json::object());
    ASSERT_TRUE(store.setInteger("n", 1));
    EXPECT_EQ(store.integer("n"), 1);
  }
}

TEST_F(SettingsStoreTest, ObjectNestedWithinTheLimitIsKept) {
  // 40 nested arrays must be kept while the 100 in the test above are refused, so the depth limit
  // has to lie between the two.
  const std::string nested = std::string(40, '[') + std::string(40, ']');
  writeFile(path_, R"({"d": )" + nested + "}");
  SettingsStore store(path_);
  ASSERT_TRUE(store.setInteger("k", 1));
  EXPECT_EQ(json::parse(readFile(path_)).at("d"), json::parse(nested));
}

TEST_F(SettingsStoreTest, MissingFileReadsEmptyAndFirstWriteCreatesPrivateFolders) {
  const std::string nested = folder_ + "/a/b/defaults.json";
  SettingsStore store(nested);
  // The read and the removal come before the first write, so the check for "/a" shows that neither
  // of them creates a folder.
  EXPECT_FALSE(store.contains("k"));
  EXPECT_TRUE(store.remove("k"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/a")) << "removing nothing writes nothing";

  ASSERT_TRUE(store.setString("k", "v"));
  struct stat info{};
  for (const std::string& made : {folder_ + "/a", folder_ + "/a/b"}) {
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    // The mask 07777 drops the file type and keeps the permission bits along with setuid, setgid
    // and sticky. The match is exact, so access for group or others fails the test.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  ASSERT_EQ(stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Only the settings file and its lock file remain: no temporary leftovers.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/a/b"))
    names.push_back(entry.path().filename());
  // A directory iterator gives names in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
}

TEST_F(SettingsStoreTest, RefusedWritesLeaveTheFileAsItWas) {
  SettingsStore store(path_);
  ASSERT_TRUE(store.setInteger("k", 1));
  const std::string before = readFile(path_);
  // JSON has no form for NaN or infinity, and its text must be UTF-8. The byte ff cannot occur in
  // UTF-8, and c3 opens a two-byte sequence that the space after it does not complete.
  EXPECT_FALSE(store.setDouble("k", std::nan("")));
  EXPECT_FALSE(store.setDouble("k", std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(store.setString("k", "bad \xff text"));
  EXPECT_FALSE(store.setFlag("bad \xc3 key", true));
  // Compares raw bytes, so a refused call that rewrote the same values in another layout would
  // fail too.
  EXPECT_EQ(readFile(path_), before);
  EXPECT_EQ(store.integer("k"), 1);
}

TEST_F(SettingsStoreTest, FifoAtThePathDoesNotHang) {
  // A plain open of a FIFO for reading blocks until a writer comes, and none comes here, so such
  // an open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  SettingsStore store(path_);
  EXPECT_EQ(store.string("k"), std::nullopt);
  EXPECT_FALSE(store.contains("k"));
  // A write replaces the FIFO with a regular file.
  ASSERT_TRUE(store.setString("k", "v"));
  EXPECT_EQ(store.string("k"), "v");

  // A FIFO in place of the lock file makes writes fail, again without hanging.
  const std::string other = folder_ + "/other.json";
  // This relies on the lock file being named after the settings path with ".lock" added; under
  // another name the FIFO would not be in the way and the write could succeed.
  ASSERT_EQ(mkfifo((other + ".lock").c_str(), 0600), 0);
  EXPECT_FALSE(SettingsStore(other).setString("k", "v"));
}

TEST_F(SettingsStoreTest, FolderAtThePathReadsEmptyAndRefusesWrites) {
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  SettingsStore store(path_);
  EXPECT_FALSE(store.contains("k"));
  // A folder is treated differently from unusable content or a FIFO: it is not replaced, and the
  // write fails.
  EXPECT_FALSE(store.setInteger("k", 1));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(SettingsStoreTest, WriteWithoutPermissionFailsAndChangesNothing) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  SettingsStore store(path_);
  ASSERT_TRUE(store.setInteger("k", 1));
  // With these modes other users can enter the folder and read the file but cannot create, replace
  // or change anything, so for them the read has to work and the write has to fail.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  const int result = corvane::testing::runAsTestUser([&] {
    SettingsStore asUser(path_);
    if (asUser.integer("k") != 1) return 1;
    if (asUser.setInteger("k", 2)) return 2;
    // Reads once more after the refused write, to catch a call that reports failure but has
    // changed the value anyway.
    return asUser.integer("k") == 1 ? 0 : 3;
  });
  EXPECT_EQ(result, 0) << "1: could not read, 2: write reported success, 3: value changed";
  EXPECT_EQ(store.integer("k"), 1);
}

// Concurrent writers each add their own keys; a lost update shows as a missing key.
constexpr int kKeysPerWriter = 25;

// Adds one writer's keys through a store object of its own and stops at the first failed write.
// Writer 3 stores key 7 as "w3.7" with the value 3007, so writers do not share keys and a wrong
// value shows whose it is.
bool writeKeys(const std::string& path, int writer) {
  SettingsStore store(path);
  for (int i = 0; i < kKeysPerWriter; ++i) {
    if (!store.setInteger("w" + std::to_string(writer) + "." + std::to_string(i), writer * 1000 + i))
      return false;
  }
  return true;
}

// Rebuilds the names and values that writeKeys() made, so the two functions must change together.
// Call it after the writers have ended, or keys may be missing simply because they are not written
// yet.
void expectAllKeys(const std::string& path, int writers) {
  SettingsStore store(path);
  for (int writer = 0; writer < writers; ++writer) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const std::string key = "w" + std::to_string(writer) + "." + std::to_string(i);
      EXPECT_EQ(store.integer(key), writer * 1000 + i) << key;
    }
  }
}

TEST_F(SettingsStoreTest, ConcurrentThreadsLoseNoUpdate) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // char and not bool: std::vector<bool> packs neighbouring flags into shared storage, so threads
  // setting different elements would race.
  std::vector<char> succeeded(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { succeeded[t] = writeKeys(path_, t); });
  // The joins must come before the flags and the file are read; they also make the threads' writes
  // to succeeded visible here.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(succeeded[t]) << "thread " << t;
  expectAllKeys(path_, kThreads);
}

TEST_F(SettingsStoreTest, ConcurrentProcessesLoseNoUpdate) {
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children are forked before the parent starts its writer thread. A child copies just the
    // calling thread, so a lock held by another thread at that moment would stay locked in the
    // child for good.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit() ends the child without returning into the test, so the child's copy of the fixture
    // is not torn down and no result is reported twice. The outcome travels in the exit status.
    if (child == 0) _exit(writeKeys(path_, p) ? 0 : 1);
    children.push_back(child);
  }
  // The parent writes too, with threads, while the children run.
  std::thread parentWriter([&] { EXPECT_TRUE(writeKeys(path_, kProcesses)); });
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  parentWriter.join();
  // The children are writers 0 to 5 and the parent's thread is writer 6, which makes 7 * 25 = 175
  // keys.
  expectAllKeys(path_, kProcesses + 1);
}

// One home for the user database and the process.
corvane::testing::FakeHomeFolders fixedHomes(const std::string& home) {
  return corvane::testing::FakeHomeFolders(home, "someone", home);
}

// Gives the same folder whatever identifier is asked for. The slash at its end shows whether
// joining the path would double it.
class FixedContainer final : public GroupContainerLocator {
 public:
  std::optional<std::string> systemContainer(std::string_view) const override { return "/containers/g/"; }
};

// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copies the value, because the pointer from getenv() may not stay valid once the variable is
    // changed below.
    if (const char* old = std::getenv(name)) old_ = old;
    // Null unsets the variable, which is a different case from setting it to an empty string.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // old_ is empty when the variable did not exist before, so it is removed again and not left
  // behind as an empty string.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not copied, so the name must outlive the object; the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsStoreLocation, StandardStoreFollowsXdgConfigHome) {
  const auto homes = fixedHomes("/home/u/");
  struct Row {
    const char* xdgConfigHome;
    const char* expected;
  };
  // An empty or relative value counts like an unset variable and leads to .config in the home
  // folder. A slash at the end of either base must not appear twice in the result.
  for (const Row& row : {
           Row{"/cfg", "/cfg/CorvaneHelper/defaults.json"},
           Row{"/cfg/", "/cfg/CorvaneHelper/defaults.json"},
           Row{nullptr, "/home/u/.config/CorvaneHelper/defaults.json"},
           Row{"", "/home/u/.config/CorvaneHelper/defaults.json"},
           Row{"relative/cfg", "/home/u/.config/CorvaneHelper/defaults.json"},
       }) {
    ScopedEnv env("XDG_CONFIG_HOME", row.xdgConfigHome);
    EXPECT_EQ(SettingsStore::standard(homes).filePath(), row.expected)
        << (row.xdgConfigHome ? row.xdgConfigHome : "(unset)");
  }
  ScopedEnv env("XDG_CONFIG_HOME", nullptr);
  // With "/" as home, the slash is both the whole folder and its ending: the result needs exactly
  // one at the front.
  EXPECT_EQ(SettingsStore::standard(fixedHomes("/")).filePath(), "/.config/CorvaneHelper/defaults.json");
}

TEST(SettingsStoreLocation, SuiteLivesInTheGroupContainer) {
  const auto homes = fixedHomes("/home/u");
  EXPECT_EQ(SettingsStore::suite(kAppGroupIdentifier, FixedContainer(), homes).filePath(),
            "/containers/g/Library/Preferences/group.com.corvane.zav.json");
  // An identifier that cannot be a file name gives a store without a file.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/../../b"), std::string_view("a\0b", 3)}) {
    // The last identifier passes its length of 3 because a view made from the literal alone would
    // stop at the NUL and become "a", a usable name.
    SettingsStore store = SettingsStore::suite(bad, FixedContainer(), homes);
    // A refused identifier shows as an empty path, not as an error. The object can still be
    // called: lookups find nothing and writes fail.
    EXPECT_EQ(store.filePath(), "");
    EXPECT_FALSE(store.contains("k"));
    EXPECT_FALSE(store.setFlag("k", true));
  }
}

}  // namespace
}  // namespace corvane::platform
