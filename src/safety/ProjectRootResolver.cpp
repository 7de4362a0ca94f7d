/*
 * Walks up from the folder of each path, asks the two callbacks about the folders it passes, and
 * caches an answer for each walked folder, so later paths can stop at a folder already answered. A
 * version-control root ends the walk and decides for everything walked below it. Project folders
 * count only when the walk ends without such a root.
 */
#include "safety/ProjectRootResolver.h"

#include <set>
#include <unordered_map>

#include "platform/data/PathText.h"

namespace corvane::safety::ProjectRootResolver {

namespace {

// The answer for one folder.
struct Resolution {
  std::optional<std::string> root;
  // Tells a later walk how to use a cached root: a version-control root overrides project folders
  // met below it, a project root does not.
  bool isVCS = false;
};

std::vector<Resolution> repeatedResolutions(const std::optional<std::string>& root, bool isVCS, std::size_t count) {
  return std::vector<Resolution>(count, Resolution{root, isVCS});
}

}  // namespace

std::map<std::string, std::optional<std::string>> resolve(const std::vector<std::string>& paths,
                                                          const std::vector<std::string>& stopAt,
                                                          const std::string& home,
                                                          const FolderTest& isVersionControlRoot,
                                                          const FolderTest& isProjectRoot) {
  std::set<std::string> stops(stopAt.begin(), stopAt.end());
  stops.insert(home);
  std::unordered_map<std::string, Resolution> cache;
  std::map<std::string, std::optional<std::string>> result;

  for (const auto& path : paths) {
    std::vector<std::string> walked;
    std::vector<bool> projectFlags;
    std::vector<Resolution> answers;
    std::optional<std::string> inherited;
    bool done = false;

    std::string dir = platform::deletingLastPathComponent(path);
    for (;;) {
      // Tested before the folder is looked up or examined, so a stop folder itself never becomes a
      // root.
      if (stops.contains(dir) || !dir.starts_with(home)) break;
      if (const auto cached = cache.find(dir); cached != cache.end()) {
        if (cached->second.isVCS) {
          answers = repeatedResolutions(cached->second.root, true, walked.size());
          inherited = cached->second.root;
          done = true;
        } else {
          // Only a fallback: a project folder found lower down in this walk is nearer and wins
          // over it.
          inherited = cached->second.root;
        }
        break;
      }
      walked.push_back(dir);
      if (isVersionControlRoot(dir)) {
        // Keeps projectFlags the same length as walked.
        projectFlags.push_back(false);
        answers = repeatedResolutions(dir, true, walked.size());
        done = true;
        break;
      }
      projectFlags.push_back(isProjectRoot(dir));
      std::string parent = platform::deletingLastPathComponent(dir);
      // The top of the tree is its own parent; without this test the walk would not end there.
      if (parent == dir) break;
      dir = std::move(parent);
    }

    if (!done) {
      // Each folder takes the nearest project-flagged folder at or above it.
      answers.assign(walked.size(), Resolution{});
      std::optional<std::string> current = inherited;
      // Runs from the topmost folder down, so a nearer project folder replaces a farther one. If
      // /h/p/src and /h/p were walked and only /h/p is flagged, both get /h/p.
      for (std::size_t i = walked.size(); i-- > 0;) {
        if (projectFlags[i]) current = walked[i];
        answers[i] = Resolution{current, false};
      }
    }
    for (std::size_t i = 0; i < walked.size(); ++i) cache[walked[i]] = answers[i];
    // Nothing was walked when the path's own folder is cached or outside the search; inherited
    // then holds the cached root or none.
    result[path] = walked.empty() ? inherited : answers.front().root;
  }
  return result;
}

}  // namespace corvane::safety::ProjectRootResolver
