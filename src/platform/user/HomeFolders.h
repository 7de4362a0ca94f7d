// The user's home folder, found the two ways the system uses: from the user
// database entry of the real user id, and from the process environment.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

class HomeFolders {
 public:
  virtual ~HomeFolders() = default;
  // Home folder of the user-database entry of getuid(); none without an entry.
  virtual std::optional<std::string> userDatabaseHome() const = 0;
  // Login name of the user-database entry of getuid().
  virtual std::optional<std::string> userName() const = 0;
  // The process's home folder: $HOME, else the user-database home, else "/".
  virtual std::string processHome() const = 0;
};

class SystemHomeFolders final : public HomeFolders {
 public:
  std::optional<std::string> userDatabaseHome() const override;
  std::optional<std::string> userName() const override;
  std::string processHome() const override;
};

// The user database asked once, when the object is made, for work that asks
// several times in one go (the checks of one status refresh).
class UserDatabaseSnapshot final : public HomeFolders {
 public:
  UserDatabaseSnapshot();
  std::optional<std::string> userDatabaseHome() const override { return home_; }
  std::optional<std::string> userName() const override { return name_; }
  std::string processHome() const override;

 private:
  std::optional<std::string> home_;
  std::optional<std::string> name_;
};

HomeFolders& systemHomeFolders();

// The real user id of this process: whose files and processes are "ours".
uid_t realUserId();

// Login name of the user-database entry of `uid`; none without one.
std::optional<std::string> userNameOf(uid_t uid);

// Expands a leading "~" or "~/" to the process home folder; other text is
// returned unchanged.
std::string expandTilde(std::string_view path, const HomeFolders& homes);

}  // namespace corvane::platform
