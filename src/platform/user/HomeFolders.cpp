#include "platform/user/HomeFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvane::platform {

namespace {

struct PasswdEntry {
  std::string home;
  std::string name;
};

std::optional<PasswdEntry> lookupUser(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr) return std::nullopt;
    return PasswdEntry{entry.pw_dir ? entry.pw_dir : "", entry.pw_name ? entry.pw_name : ""};
  }
}

std::optional<PasswdEntry> lookupRealUser() { return lookupUser(getuid()); }

}  // namespace

uid_t realUserId() { return getuid(); }

std::optional<std::string> userNameOf(uid_t uid) {
  auto entry = lookupUser(uid);
  if (!entry || entry->name.empty()) return std::nullopt;
  return std::move(entry->name);
}

std::optional<std::string> SystemHomeFolders::userDatabaseHome() const {
  auto entry = lookupRealUser();
  if (!entry || entry->home.empty()) return std::nullopt;
  return entry->home;
}

std::optional<std::string> SystemHomeFolders::userName() const {
  auto entry = lookupRealUser();
  if (!entry || entry->name.empty()) return std::nullopt;
  return entry->name;
}

std::string SystemHomeFolders::processHome() const {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (auto home = userDatabaseHome()) return *home;
  return "/";
}

UserDatabaseSnapshot::UserDatabaseSnapshot() {
  if (auto entry = lookupRealUser()) {
    if (!entry->home.empty()) home_ = std::move(entry->home);
    if (!entry->name.empty()) name_ = std::move(entry->name);
  }
}

std::string UserDatabaseSnapshot::processHome() const {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return home_.value_or("/");
}

HomeFolders& systemHomeFolders() {
  static SystemHomeFolders homes;
  return homes;
}

std::string expandTilde(std::string_view path, const HomeFolders& homes) {
  if (path == "~") return homes.processHome();
  if (path.starts_with("~/")) {
    std::string home = homes.processHome();
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home + std::string(path.substr(1));
  }
  return std::string(path);
}

}  // namespace corvane::platform
