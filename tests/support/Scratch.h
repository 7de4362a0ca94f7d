// Where tests make their scratch folders. The rules under test treat /tmp,
// /var/tmp and the other system-managed locations specially (nothing there
// goes to the Trash), so scratch folders never live there, wherever the
// checkout is. The root is chosen once per test process:
//   1. $CORVANE_TEST_SCRATCH when set (it must be usable: see below);
//   2. the build tree's "test-scratch" folder;
//   3. as root: /var/lib/corvane-test-scratch; otherwise
//      $XDG_CACHE_HOME (else ~/.cache) + "/corvane-test-scratch".
// A candidate is usable when it can be made, its resolved form is short
// enough for the sockets tests make below it (a socket address holds at most
// 107 bytes), neither form lies in a system-managed location, and, as root,
// the unprivileged test user can reach it (every folder above it searchable
// by others).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "safety/TrashSafety.h"

namespace corvane::testing {

namespace scratch_detail {

// Leaves room for "/<prefix>-XXXXXX/container/socket" and the like.
inline constexpr std::size_t kMaxRootLength = 60;

inline bool reachableByOthers(const std::filesystem::path& path) {
  for (std::filesystem::path at = path; !at.empty(); at = at.parent_path()) {
    struct stat status{};
    if (::stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

inline std::optional<std::string> usable(const std::string& candidate) {
  if (candidate.empty() || candidate.front() != '/') return std::nullopt;
  std::error_code error;
  const bool made = std::filesystem::create_directories(candidate, error);
  if (error) return std::nullopt;
  if (made) ::chmod(candidate.c_str(), 0755);
  const auto resolved = std::filesystem::canonical(candidate, error);
  if (error || resolved.string().size() > kMaxRootLength) return std::nullopt;
  namespace rules = safety::TrashSafety;
  for (const std::string& form : {candidate, resolved.string()})
    if (rules::isSystemManagedLocation(rules::standardizedPath(form))) return std::nullopt;
  if (::geteuid() == 0 && !reachableByOthers(resolved)) return std::nullopt;
  return resolved.string();
}

inline std::string chooseRoot() {
  if (const char* chosen = std::getenv("CORVANE_TEST_SCRATCH"); chosen != nullptr && *chosen != '\0') {
    if (auto root = usable(chosen)) return *root;
    std::fprintf(stderr, "CORVANE_TEST_SCRATCH=%s cannot hold test folders (see tests/support/Scratch.h)\n",
                 chosen);
    std::abort();
  }
  std::vector<std::string> candidates;
#ifdef CORVANE_TEST_SCRATCH_DIR
  candidates.push_back(CORVANE_TEST_SCRATCH_DIR);
#endif
  if (::geteuid() == 0) {
    candidates.push_back("/var/lib/corvane-test-scratch");
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    candidates.push_back(std::string(cache) + "/corvane-test-scratch");
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    candidates.push_back(std::string(home) + "/.cache/corvane-test-scratch");
  }
  for (const auto& candidate : candidates)
    if (auto root = usable(candidate)) return *root;
  std::fprintf(stderr, "no folder for test scratch space; set CORVANE_TEST_SCRATCH\n");
  std::abort();
}

}  // namespace scratch_detail

// The resolved root, the same for the whole process.
inline const std::string& scratchRoot() {
  static const std::string root = scratch_detail::chooseRoot();
  return root;
}

// A fresh folder "<root>/<prefix>-XXXXXX" with mode 0755 (the test user may
// enter it); the caller removes it.
inline std::string makeScratchFolder(const std::string& prefix) {
  std::string pattern = scratchRoot() + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
    std::perror(("cannot make a scratch folder in " + scratchRoot()).c_str());
    std::abort();
  }
  return pattern;
}

}  // namespace corvane::testing
