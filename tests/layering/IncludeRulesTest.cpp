// The include rules the build checks with cmake/IncludeRules.cmake, run on
// small source trees of their own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/DeletionFixtures.h"

namespace corvane {
namespace {

using testing::ScratchDir;
using testing::writeFile;

// Each test writes a few source files and an allow list into a scratch folder, runs CMake in
// script mode over them as a child process, and compares the verdict with the expected one.
// runRules does that work and returns a Check, which pairs the verdict with the text the script
// printed. The two table tests do one run per row, each in a new ScratchDir, so no file left by
// one row can affect the next. The last test keeps the files the same and changes the allow list.
struct Check {
  bool passed;
  std::string output;
};

// Runs the rules on a tree made of the files (path, text) and the allow list.
Check runRules(const ScratchDir& scratch, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& allowList) {
  const std::string root = scratch / "tree";
  for (const auto& [path, text] : files) writeFile(root + "/" + path, text);
  // The list sits beside the tree, not in it, so it is not among the files under SOURCE_DIR. It is
  // written even when empty, so ALLOW_LIST names a real file in every run.
  writeFile(scratch / "allowed.txt", allowList);
  // CMake needs the -D definitions before -P, or the script would not see them.
  const auto result = testing::runProgram(
      CORVANE_CMAKE_COMMAND,
      {"-DSOURCE_DIR=" + root, "-DALLOW_LIST=" + (scratch / "allowed.txt"),
       "-P", std::string(CORVANE_SOURCE_DIR) + "/cmake/IncludeRules.cmake"},
      {"PATH=/usr/bin:/bin"});
  // Both streams are joined, so a test can search for a message without knowing which stream
  // carried it.
  return {result.exitCode == 0, result.out + result.err};
}

TEST(IncludeRules, RejectsFacilitiesThatDependOnEachOther) {
  const struct {
    const char* file;
    const char* include;
    bool allowed;
  } cases[] = {
      {"src/platform/walk/Tree.cpp", "platform/fs/UniqueFd.h", true},      // a level below
      {"src/platform/walk/Tree.cpp", "platform/walk/Other.h", true},      // its own
      {"src/platform/walk/Tree.cpp", "platform/Result.h", true},          // the top of the layer
      {"src/platform/fs/Open.h", "platform/walk/DirectoryStream.h", false},  // a level above
      {"src/platform/walk/Tree.cpp", "platform/user/HomeFolders.h", false},  // the same level
      {"src/platform/data/Path.cpp", "platform/fs/SystemPath.h", false},
      {"src/platform/Result.h", "platform/fs/FileError.h", false},       // the top includes no facility
      {"src/platform/magic/Spell.h", "platform/data/Utf8.h", false},     // a facility without a level
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto check = runRules(scratch, {{c.file, std::string("#include \"") + c.include + "\"\n"}}, "");
    EXPECT_EQ(check.passed, c.allowed) << c.file << " -> " << c.include << "\n" << check.output;
    if (!c.allowed) {
      // A nonzero exit could also come from a script that broke for another reason, so the output
      // must name the offending file.
      EXPECT_NE(check.output.find(c.file), std::string::npos) << check.output;
    }
  }
}

TEST(IncludeRules, KeepsSystemHeadersInThePlatformLayer) {
  // Each text is a whole file body, so a row can hold several includes or odd spacing.
  const struct {
    const char* file;
    const char* text;
    bool allowed;
  } cases[] = {
      {"src/platform/ipc/Listener.cpp", "#include <sys/socket.h>\n#include <sys/epoll.h>\n", true},
      {"src/service/Scan.cpp", "#include <string>\n#include <sys/types.h>\n", true},
      {"src/service/Scan.cpp", "#include <fcntl.h>\n", false},
      {"src/safety/Rule.h", "  #  include <sys/stat.h>  // for struct stat\n", false},
      {"src/socket/Server.cpp", "#include <sys/socket.h>\n", false},
      {"src/socket/Reader.cpp", "#include <sys/epoll.h>\n", false},
      {"src/menubar/app/Tray.cpp", "#include <signal.h>\n", false},
      {"src/HelperMain.cpp", "#include <csignal>\n", false},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto check = runRules(scratch, {{c.file, c.text}}, "");
    EXPECT_EQ(check.passed, c.allowed) << c.file << ": " << c.text << check.output;
  }
}

TEST(IncludeRules, AllowListOnlyShrinks) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"src/service/Scan.cpp", "#include <fcntl.h>\n"},
      {"src/platform/data/Path.h", "#include \"platform/user/Homes.h\"\n"}};
  ScratchDir listed;
  const auto allowed = runRules(listed, files,
                                "# waiting to move\n"
                                "src/service/Scan.cpp <fcntl.h>\n"
                                "src/platform/data/Path.h   platform/user/Homes.h\n");
  EXPECT_TRUE(allowed.passed) << allowed.output;

  // An entry that matches nothing any more must go.
  ScratchDir stale;
  // The first two entries still match the same files, so only the third, for a file the tree
  // lacks, can cause the failure.
  const auto extra = runRules(stale, files,
                              "src/service/Scan.cpp <fcntl.h>\n"
                              "src/platform/data/Path.h platform/user/Homes.h\n"
                              "src/service/Gone.cpp <sys/stat.h>\n");
  EXPECT_FALSE(extra.passed);
  EXPECT_NE(extra.output.find("src/service/Gone.cpp <sys/stat.h>' is no longer needed"), std::string::npos)
      << extra.output;
}

}  // namespace
}  // namespace corvane
