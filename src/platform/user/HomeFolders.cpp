/*
 * Answers home folder and login name questions from the passwd database and the environment. Every
 * database question ends in lookupUser, while processHome and expandTilde use only the HomeFolders
 * interface, so a live source and a snapshot serve them alike. SystemHomeFolders keeps no state
 * and looks again at each call.
 */
#include "platform/user/HomeFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace corvane::platform {

namespace {

UserDatabaseAnswer lookupUser(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
    // ERANGE means the entry did not fit, so the look-up is repeated with twice the room. Starting
    // from 16384 bytes, six doublings reach 1 MiB; an ERANGE after that is returned as the error.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    UserDatabaseAnswer answer;
    if (rc != 0) {
      answer.error = rc;
      return answer;
    }
    if (result == nullptr) return answer;
    if (entry.pw_dir != nullptr && *entry.pw_dir != '\0') answer.home = entry.pw_dir;
    if (entry.pw_name != nullptr && *entry.pw_name != '\0') answer.name = entry.pw_name;
    return answer;
  }
}

}  // namespace

uid_t realUserId() { return getuid(); }

std::optional<std::string> userNameOf(uid_t uid) { return lookupUser(uid).name; }

UserDatabaseAnswer SystemHomeFolders::userDatabase() const { return lookupUser(getuid()); }

std::optional<std::string> SystemHomeFolders::homeVariable() const {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return std::nullopt;
}

std::string HomeFolders::processHome() const {
  if (auto home = homeVariable()) return std::move(*home);
  return userDatabaseHome().value_or("/");
}

HomeFoldersSnapshot::HomeFoldersSnapshot(const HomeFolders& source)
    : answer_(source.userDatabase()), homeVariable_(source.homeVariable()) {}

HomeFolders& systemHomeFolders() {
  static SystemHomeFolders homes;
  return homes;
}

std::string expandTilde(std::string_view path, const HomeFolders& homes) {
  if (path == "~") return homes.processHome();
  if (path.starts_with("~/")) {
    std::string home = homes.processHome();
    // The rest of the path keeps its own slash, so "~/x" with home "/" gives "/x" and not "//x".
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home + std::string(path.substr(1));
  }
  return std::string(path);
}

}  // namespace corvane::platform
