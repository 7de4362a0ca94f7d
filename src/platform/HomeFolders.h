// The user's home folder, found the two ways the system uses: from the user
// database entry of the real user id, and from the process environment.
#pragma once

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

HomeFolders& systemHomeFolders();

// Expands a leading "~" or "~/" to the process home folder; other text is
// returned unchanged.
std::string expandTilde(std::string_view path, const HomeFolders& homes);

}  // namespace corvane::platform
