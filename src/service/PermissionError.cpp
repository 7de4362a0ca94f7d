/*
 * Sorts a file error by domain first and code second, since the same number means different things
 * in each; other domains never count as permission failures.
 */
#include "service/PermissionError.h"

namespace corvane::service {

bool isPermissionError(const platform::FileError& error) {
  using namespace platform;
  if (error.domain == error_domain::cocoa)
    return error.code == cocoa_code::fileWriteNoPermission ||
           error.code == cocoa_code::fileReadNoPermission || error.code == cocoa_code::fileReadUnknown;
  if (error.domain == error_domain::posix) return error.code == 1 || error.code == 13;
  return false;
}

}  // namespace corvane::service
