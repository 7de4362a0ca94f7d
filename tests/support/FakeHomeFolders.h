// The user's home folders as a test sets them.
#pragma once

#include <cerrno>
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

  // The look-up's result code; set, the look-up fails.
  int lookupError = 0;
  // Look-ups so far.
  mutable int lookups = 0;
  // From this look-up on (counted from 1), every look-up fails with EIO.
  int failFrom = 0;

  platform::UserDatabaseAnswer userDatabase() const override {
    ++lookups;
    if (lookupError != 0) return {std::nullopt, std::nullopt, lookupError};
    if (failFrom > 0 && lookups >= failFrom) return {std::nullopt, std::nullopt, EIO};
    return {databaseHome, name, 0};
  }
  std::optional<std::string> homeVariable() const override {
    if (process.empty()) return std::nullopt;
    return process;
  }
};

}  // namespace corvane::testing
