// Project-root resolution over scripted folder tests: which folders are
// asked, and which root each path gets.
#include "safety/ProjectRootResolver.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace corvane::safety {
namespace {

using Roots = std::map<std::string, std::optional<std::string>>;

// Folders with markers, and every question asked of them.
struct ScriptedFolders {
  std::set<std::string> versionControl;
  std::set<std::string> projects;
  // A multiset, so a folder asked twice shows up twice and fails the comparison; a set would hide
  // it. Only the version-control question is recorded here, so the project question leaves no
  // trace.
  std::multiset<std::string> asked;

  // The default home is the one the paths below assume; the walk upward ends there or at a folder
  // in `stopAt`.
  Roots resolve(const std::vector<std::string>& paths, const std::vector<std::string>& stopAt = {},
                const std::string& home = "/Users/u") {
    return ProjectRootResolver::resolve(
        paths, stopAt, home,
        [this](const std::string& folder) {
          asked.insert(folder);
          return versionControl.contains(folder);
        },
        [this](const std::string& folder) { return projects.contains(folder); });
  }
};

// The walk cannot stop at the first project marker: sub has one and is nearer to a.txt, but repo
// above it is under version control and wins.
TEST(ProjectRootResolver, VersionControlWinsOverProjectMarkersBelowIt) {
  ScriptedFolders folders{{"/Users/u/repo"}, {"/Users/u/repo/sub"}, {}};
  EXPECT_EQ(folders.resolve({"/Users/u/repo/sub/a.txt"}), (Roots{{"/Users/u/repo/sub/a.txt", "/Users/u/repo"}}));

  ScriptedFolders withoutRepository{{}, {"/Users/u/repo/sub"}, {}};
  // With the repository gone the marker in sub counts, but only for paths below sub; b.txt lies
  // beside it and gets no root.
  EXPECT_EQ(withoutRepository.resolve({"/Users/u/repo/sub/a.txt", "/Users/u/repo/b.txt"}),
            (Roots{{"/Users/u/repo/sub/a.txt", "/Users/u/repo/sub"}, {"/Users/u/repo/b.txt", std::nullopt}}));

  // The nearest project marker wins when there is no repository.
  ScriptedFolders nested{{}, {"/Users/u/p", "/Users/u/p/q"}, {}};
  EXPECT_EQ(nested.resolve({"/Users/u/p/q/r/f", "/Users/u/p/g"}),
            (Roots{{"/Users/u/p/q/r/f", "/Users/u/p/q"}, {"/Users/u/p/g", "/Users/u/p"}}));
}

// The home folder, the stop folder and "/Users" all carry version-control markers, so asking about
// one of them by mistake would turn up as a root as well as in the list of questions.
TEST(ProjectRootResolver, NeverTestsTheHomeFolderStopFoldersOrAnythingAboveThem) {
  ScriptedFolders folders{{"/Users/u", "/Users/u/stop", "/Users"}, {}, {}};
  const auto roots = folders.resolve({"/Users/u/a/file", "/Users/u/stop/x/file", "/Users/u/stop/file",
                                      "/Users/u/file", "/etc/hosts", "relative/file", "/"},
                                     {"/Users/u/stop"});
  for (const auto& [path, root] : roots) EXPECT_EQ(root, std::nullopt) << path;
  // Paths outside the home folder, a relative path and "/" still get an entry, one without a root,
  // so callers find each path they asked for.
  EXPECT_EQ(roots.size(), 7u);
  // Only two of the seven paths lead to a question. The walk from "/Users/u/a" then meets the home
  // folder and the one from "/Users/u/stop/x" meets the stop folder; the other paths start at a
  // boundary or outside the home folder.
  EXPECT_EQ(folders.asked, (std::multiset<std::string>{"/Users/u/a", "/Users/u/stop/x"}));
}

// "/Users/uv" is a sibling of the home folder "/Users/u", yet it begins with the same text and is
// therefore walked. The test pins this: a comparison by path components would ask nothing here.
TEST(ProjectRootResolver, TheHomePrefixIsPlainText) {
  ScriptedFolders folders{{"/Users/uv"}, {}, {}};
  EXPECT_EQ(folders.resolve({"/Users/uv/project/file"}), (Roots{{"/Users/uv/project/file", "/Users/uv"}}));
  EXPECT_EQ(folders.asked, (std::multiset<std::string>{"/Users/uv/project", "/Users/uv"}));

  // Without a marker nothing ends the walk early, so this shows where it ends by itself.
  ScriptedFolders above{{}, {}, {}};
  above.resolve({"/Users/uv/project/file"});
  // "/Users" does not begin with the home text, so the walk ends there.
  EXPECT_EQ(above.asked, (std::multiset<std::string>{"/Users/uv/project", "/Users/uv"}));
}

// Five requests with one repeated give four entries. The first path asks about deep, sub and repo;
// later ones reuse those answers, and the last path adds only the question about deep/x.
TEST(ProjectRootResolver, TestsEachFolderOncePerCallAndKeepsOneEntryPerPath) {
  ScriptedFolders folders{{"/Users/u/repo"}, {"/Users/u/repo/sub"}, {}};
  const auto roots = folders.resolve({"/Users/u/repo/sub/deep/a", "/Users/u/repo/sub/deep/b",
                                      "/Users/u/repo/sub/deep/a", "/Users/u/repo/sub/c", "/Users/u/repo/sub/deep/x/y"});
  EXPECT_EQ(roots, (Roots{{"/Users/u/repo/sub/deep/a", "/Users/u/repo"},
                          {"/Users/u/repo/sub/deep/b", "/Users/u/repo"},
                          {"/Users/u/repo/sub/c", "/Users/u/repo"},
                          {"/Users/u/repo/sub/deep/x/y", "/Users/u/repo"}}));
  EXPECT_EQ(folders.asked, (std::multiset<std::string>{"/Users/u/repo/sub/deep", "/Users/u/repo/sub",
                                                       "/Users/u/repo", "/Users/u/repo/sub/deep/x"}));
}

TEST(ProjectRootResolver, AFolderWalkedWithoutARootPassesItsCachedAnswerOn) {
  // The second path stops at a cached project answer and inherits it for the
  // folders it walked itself.
  ScriptedFolders folders{{}, {"/Users/u/p"}, {}};
  const auto roots = folders.resolve({"/Users/u/p/a/file", "/Users/u/p/a/b/c/file", "/Users/u/p/a/b/other"});
  // The second path asks about c and b, then meets the cached answer for a. That answer must also
  // be stored for b and c.
  EXPECT_EQ(roots.at("/Users/u/p/a/b/c/file"), "/Users/u/p");
  // This path starts at b. Had b been cached as having no root after the previous walk, the result
  // here would be empty.
  EXPECT_EQ(roots.at("/Users/u/p/a/b/other"), "/Users/u/p");
  EXPECT_EQ(folders.asked.count("/Users/u/p/a/b"), 1u);

  // Trailing "/" on a requested path is ignored when taking its folder.
  ScriptedFolders trailing{{"/Users/u/r"}, {}, {}};
  // The folder of "/Users/u/r/dir/" is r, not dir, and the key in the result keeps the slash
  // exactly as requested.
  EXPECT_EQ(trailing.resolve({"/Users/u/r/dir/"}), (Roots{{"/Users/u/r/dir/", "/Users/u/r"}}));
}

}  // namespace
}  // namespace corvane::safety
