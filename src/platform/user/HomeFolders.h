// The user's home folder, found the two ways the system uses: from the user
// database entry of the real user id, and from the process environment.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// What the user database answered for the real user id, asked once.
struct UserDatabaseAnswer {
  std::optional<std::string> home;  // none: no entry, an entry without one, or a failed look-up
  std::optional<std::string> name;
  // The look-up's result code when it failed (getpwuid_r's error number);
  // 0 when it worked, also when it found no entry.
  int error = 0;
};

class HomeFolders {
 public:
  virtual ~HomeFolders() = default;
  // The user-database entry of getuid(); every call asks again.
  virtual UserDatabaseAnswer userDatabase() const = 0;
  // $HOME; none when unset or empty.
  virtual std::optional<std::string> homeVariable() const = 0;

  // The process's home folder: $HOME, else the user-database home, else "/".
  std::string processHome() const;

  // Home folder of the user-database entry; none without an entry.
  std::optional<std::string> userDatabaseHome() const { return userDatabase().home; }
  // Login name of the user-database entry.
  std::optional<std::string> userName() const { return userDatabase().name; }
};

class SystemHomeFolders final : public HomeFolders {
 public:
  UserDatabaseAnswer userDatabase() const override;
  std::optional<std::string> homeVariable() const override;
};

// Another source's answers, each asked once when the object is made: work
// that asks several times in one go (one request, one status refresh) sees
// one user database answer throughout.
class HomeFoldersSnapshot final : public HomeFolders {
 public:
  explicit HomeFoldersSnapshot(const HomeFolders& source);
  UserDatabaseAnswer userDatabase() const override { return answer_; }
  std::optional<std::string> homeVariable() const override { return homeVariable_; }

 private:
  UserDatabaseAnswer answer_;
  std::optional<std::string> homeVariable_;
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
