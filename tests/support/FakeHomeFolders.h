// The user's home folders as a test sets them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/user/HomeFolders.h"

namespace corvane::testing {

class FakeHomeFolders final : public platform::HomeFolders {
 public:
  FakeHomeFolders() = default;
  explicit FakeHomeFolders(std::optional<std::string> databaseHome, std::optional<std::string> name = "ann",
                           std::string process = "/")
      : databaseHome(std::move(databaseHome)), name(std::move(name)), process(std::move(process)) {}

  std::optional<std::string> databaseHome;
  std::optional<std::string> name = "ann";
  std::string process = "/";

  std::optional<std::string> userDatabaseHome() const override { return databaseHome; }
  std::optional<std::string> userName() const override { return name; }
  std::string processHome() const override { return process; }
};

}  // namespace corvane::testing
