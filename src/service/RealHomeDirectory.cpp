/*
 * Turns the user database's answer into a home folder in two ways: realHomeDirectory fills a gap
 * with a path built under "/Users/", while establishedHome leaves the gap open and logs it.
 * homeUnknownError builds the error for a path refused for that reason.
 */
#include "service/RealHomeDirectory.h"

#include <cerrno>

#include "platform/runtime/ProcessLog.h"

namespace corvane::service {

std::string realHomeDirectory(const platform::HomeFolders& homes) {
  const auto answer = homes.userDatabase();
  // Otherwise a missing name with user id 501 gives "/Users/501".
  if (answer.home) return *answer.home;
  // Without an entry there is no login name either; the numeric id stands in.
  return "/Users/" + answer.name.value_or(std::to_string(platform::realUserId()));
}

std::optional<std::string> establishedHome(const platform::HomeFolders& homes) {
  auto answer = homes.userDatabase();
  if (answer.home) return std::move(answer.home);
  platform::processLog("The user database gave no home folder for user id " + std::to_string(platform::realUserId()) +
                       " (getpwuid_r result code " + std::to_string(answer.error) +
                       "): every deletion of this request is refused");
  return std::nullopt;
}

platform::FileError homeUnknownError(const std::string& path) { return platform::fileWriteError(EACCES, path); }

}  // namespace corvane::service
