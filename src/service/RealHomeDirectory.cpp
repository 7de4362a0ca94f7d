#include "service/RealHomeDirectory.h"

namespace corvane::service {

std::string realHomeDirectory(const platform::HomeFolders& homes) {
  if (auto home = homes.userDatabaseHome()) return *home;
  // Without an entry there is no login name either; the numeric id stands in.
  return "/Users/" + homes.userName().value_or(std::to_string(platform::realUserId()));
}

}  // namespace corvane::service
