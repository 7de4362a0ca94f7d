// Developer-tool cache measurements on real trees: the strict measurement
// gives up on what it cannot read, the allocated-size walk counts around it.
#include "safety/DevToolCacheMeasurement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/TestUser.h"

namespace corvane::safety {
namespace {

using testing::allocatedBytes;
using testing::ScratchDir;
using testing::writeFile;
using State = DevToolCacheMeasurement::State;

// A chain of `levels` folders below root; gives the deepest one.
std::string nestedFolders(const std::string& root, int levels) {
  std::string path = root;
  for (int i = 0; i < levels; ++i) path += "/d";
  testing::fs::create_directories(path);
  return path;
}

// Every test gets its own scratch folder. The root is only a path inside it: nothing exists there
// until a test creates it, which some tests rely on.
class DevToolCacheMeasurementTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Built from scratch, which therefore has to stay declared before it.
  std::string root = scratch / "cache";
};

TEST_F(DevToolCacheMeasurementTest, MeasuresTreesAndTurnsEveryProblemIntoAState) {
  writeFile(root + "/a", std::string(5000, 'a'));
  writeFile(root + "/sub/b", std::string(70000, 'b'));
  // A link inside the tree is neither followed nor a problem: the measurement below succeeds and
  // the contents of /usr do not count. A link given as the top folder is treated differently and
  // is unavailable.
  ASSERT_EQ(::symlink("/usr", (root + "/link").c_str()), 0);
  testing::fs::create_directories(scratch / "empty");
  ASSERT_EQ(::symlink(root.c_str(), (scratch / "folder-link").c_str()), 0);
  writeFile(scratch / "plain", "x");

  // Sizes are compared as allocated space, which depends on the file system, so the expected sum
  // is read from the two files and not taken from their lengths of 5000 and 70000.
  const std::int64_t expected = allocatedBytes(root + "/a") + allocatedBytes(root + "/sub/b");
  // If the file system reported no blocks, a measurement that counted nothing would pass as well.
  ASSERT_GT(expected, 0);
  EXPECT_EQ(measureDevToolCache(root), (DevToolCacheMeasurement{root, State::measured, expected}));
  EXPECT_EQ(measureDevToolCache(scratch / "empty"),
            (DevToolCacheMeasurement{scratch / "empty", State::measured, 0}));
  EXPECT_EQ(measureDevToolCache(scratch / "missing").state, State::missing);
  EXPECT_EQ(measureDevToolCache(scratch / "folder-link"),
            (DevToolCacheMeasurement{scratch / "folder-link", State::unavailable, 0}));
  // Below a file is neither missing nor measurable.
  EXPECT_EQ(measureDevToolCache(scratch / "plain/below").state, State::unavailable);
}

TEST_F(DevToolCacheMeasurementTest, TheDepthLimitMakesDeepTreesUnavailableAndLeavesSomeLevelsUncounted) {
  // The deepest item 95 levels below is measured; one at 96 is not.
  writeFile(nestedFolders(scratch / "shallow", 94) + "/f", "x");
  // With 95 folders above it this file lies at level 96. The one in the shallow tree has 94 above
  // it and lies at 95.
  writeFile(nestedFolders(scratch / "deep", 95) + "/f", "x");
  EXPECT_EQ(measureDevToolCache(scratch / "shallow").state, State::measured);
  EXPECT_EQ(measureDevToolCache(scratch / "deep").state, State::unavailable);
  // An empty folder 95 levels below holds nothing too deep.
  nestedFolders(scratch / "empty-at-limit", 95);
  EXPECT_EQ(measureDevToolCache(scratch / "empty-at-limit").state, State::measured);

  // The lighter walk: a file at depth 96 still counts, a folder there is not
  // listed, so its contents do not and the result is incomplete.
  const std::string depth95 = nestedFolders(scratch / "walk", 95);
  writeFile(depth95 + "/file", std::string(9000, 'f'));
  // The folder lies at depth 96 and the inner file at 97. Both files have the same length, so
  // counting the inner one by mistake would show in the total.
  writeFile(depth95 + "/folder/inner", std::string(9000, 'i'));
  const auto walked = measureAllocatedSize(scratch / "walk", 0);
  EXPECT_EQ(walked.bytes, allocatedBytes(depth95 + "/file"));
  EXPECT_FALSE(walked.complete);
  EXPECT_TRUE(walked.isFolder);

  // Without that folder nothing at the limit needs listing, and the same walk becomes complete
  // although a file at depth 96 remains.
  testing::fs::remove_all(depth95 + "/folder");
  EXPECT_TRUE(measureAllocatedSize(scratch / "walk", 0).complete);
}

TEST_F(DevToolCacheMeasurementTest, TreesWhosePathsPassThePathLengthLimitAreMeasuredWhole) {
  // 40 levels of 200-byte names: the deepest path is far beyond PATH_MAX,
  // yet well within the depth limit.
  const std::string name(200, 'n');
  ::mkdir(root.c_str(), 0755);
  // The tree is built through folder descriptors, since no single path to its deepest levels would
  // be accepted: 40 names of 200 bytes with their slashes come to 8040 bytes.
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 40 && folder >= 0; ++level) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    // Just one level is held open at a time. If an open fails, the negative value ends the loop
    // and is caught by the check after it.
    folder = next;
  }
  ASSERT_GE(folder, 0);
  const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, std::string(9000, 'f').data(), 9000), 9000);
  struct stat status {};
  // The size is taken from the open descriptor because the file's full path is too long to be
  // looked up.
  ASSERT_EQ(::fstat(file, &status), 0);
  ::close(file);
  ::close(folder);

  const auto measured = measureDevToolCache(root);
  EXPECT_EQ(measured.state, State::measured);
  // st_blocks counts units of 512 bytes, whatever block size the file system uses.
  EXPECT_EQ(measured.size, static_cast<std::int64_t>(status.st_blocks) * 512);
}

TEST_F(DevToolCacheMeasurementTest, AllocatedSizeFlagsMissingOnlyAtTheTop) {
  writeFile(scratch / "file", std::string(3000, 'x'));
  testing::fs::create_directories(scratch / "empty");
  // The root is never created in this test, so the link leads nowhere. It still exists as an item,
  // which is why its row below is not flagged missing.
  ASSERT_EQ(::symlink(root.c_str(), (scratch / "link").c_str()), 0);
  using Result = AllocatedSize;
  struct Case {
    std::string path;
    int depth;
    Result expected;
  };
  // The expected values are bytes, complete, isFolder and missing, in that order. The same absent
  // path is missing but complete at depth 0, while at depth 1 it makes the result incomplete:
  // below the top, an item that cannot be read is a gap in the count. An empty folder at depth 96
  // is incomplete because it is not listed, even though nothing is in it.
  const Case cases[] = {
      {scratch / "missing", 0, {0, true, false, true}},
      {scratch / "file/below", 0, {0, true, false, true}},  // ENOTDIR
      {scratch / "missing", 1, {0, false, false, false}},
      {scratch / "link", 0, {0, true, false, false}},
      {scratch / "empty", 0, {0, true, true, false}},
      {scratch / "file", 0, {allocatedBytes(scratch / "file"), true, false, false}},
      {scratch / "empty", 96, {0, false, true, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(measureAllocatedSize(c.path, c.depth), c.expected) << c.path << " @" << c.depth;
}

TEST_F(DevToolCacheMeasurementTest, AnUnreadableSubfolderSpoilsOnlyWhatItHides) {
  // Permission bits do not hold back root, so the measurements have to run as an ordinary user or
  // the locked folder would be readable.
  CORVANE_SKIP_WITHOUT_TEST_USER();
  writeFile(root + "/a", std::string(5000, 'a'));
  writeFile(root + "/locked/secret", std::string(5000, 's'));
  ::chmod(root.c_str(), 0755);
  ::chmod((root + "/a").c_str(), 0644);
  ::chmod((root + "/locked").c_str(), 0700);
  // Read before switching users, and used below as the total that the walk must reach without the
  // hidden file.
  const std::int64_t visible = allocatedBytes(root + "/a");

  // Each check returns its own number, so the value in a failed comparison tells which one went
  // wrong.
  const int code = testing::runAsTestUser([&] {
    if (measureDevToolCache(root).state != State::unavailable) return 1;
    const auto walked = measureAllocatedSize(root, 0);
    if (walked.bytes != visible) return 2;
    if (walked.complete || !walked.isFolder || walked.missing) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(DevToolCacheMeasurementRecord, TravelsAsPathStateAndSize) {
  // The size is written even when it is 0, and decoding requires it even for a missing folder. The
  // state is matched to the letter, so "Measured" is refused.
  const DevToolCacheMeasurement measurement{"/p", State::missing, 0};
  EXPECT_EQ(records::encodeToString(measurement), R"({"path":"\/p","state":"missing","size":0})");
  EXPECT_EQ(records::decodeRecord<DevToolCacheMeasurement>(
                nlohmann::json::parse(R"({"path":"/q","state":"measured","size":42})")),
            (DevToolCacheMeasurement{"/q", State::measured, 42}));
  for (const char* bad : {R"({"path":"/q","state":"Measured","size":1})", R"({"path":"/q","size":1})",
                          R"({"path":"/q","state":"missing"})"})
    EXPECT_FALSE(records::decodeRecord<DevToolCacheMeasurement>(nlohmann::json::parse(bad))) << bad;
}

}  // namespace
}  // namespace corvane::safety
