// File errors as the rest of the system sees them: a domain, a numeric code
// and a description. System errno values are mapped the way the original
// platform's file manager maps them, so error codes on the wire stay stable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace corvane::platform {

namespace error_domain {
inline constexpr std::string_view cocoa = "NSCocoaErrorDomain";
inline constexpr std::string_view posix = "NSPOSIXErrorDomain";
}  // namespace error_domain

// Codes of the Cocoa domain that the file rules name.
namespace cocoa_code {
inline constexpr std::int64_t fileNoSuchFile = 4;
inline constexpr std::int64_t fileReadUnknown = 256;
inline constexpr std::int64_t fileReadNoPermission = 257;
inline constexpr std::int64_t fileReadInvalidFileName = 258;
inline constexpr std::int64_t fileReadNoSuchFile = 260;
inline constexpr std::int64_t fileWriteUnknown = 512;
inline constexpr std::int64_t fileWriteNoPermission = 513;
inline constexpr std::int64_t fileWriteFileExists = 516;
inline constexpr std::int64_t fileWriteOutOfSpace = 640;
inline constexpr std::int64_t fileWriteVolumeReadOnly = 642;
inline constexpr std::int64_t featureUnsupported = 3328;
}  // namespace cocoa_code

struct FileError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
  // The errno behind the error, 0 when there was none.
  int underlyingErrno = 0;

  // "[domain:code]", the tag that ends error texts on the wire.
  std::string tag() const;
  // The description, a space and the tag.
  std::string taggedDescription() const;
  bool is(std::string_view errorDomain, std::int64_t errorCode) const {
    return code == errorCode && domain == errorDomain;
  }
};

// A failure is a file error unless a result says otherwise.
template <class T, class E = FileError>
class Result;
using Status = Result<void>;

// "[domain:code]", the tag that ends error texts on the wire.
std::string errorTag(std::string_view domain, std::int64_t code);

// A failed read-like operation (open, stat, list) on a path.
FileError fileReadError(int err, std::string_view path);
// A failed write-like operation (remove, move, create, change) on a path.
FileError fileWriteError(int err, std::string_view path);
// A plain system error in the POSIX domain, code = errno.
FileError posixError(int err);
// An error of the system's own domains, with no errno behind it.
FileError domainError(std::string_view domain, std::int64_t code, std::string description);
// The same, its description the text followed by the error's tag.
FileError taggedDomainError(std::string_view domain, std::int64_t code, std::string_view text);

}  // namespace corvane::platform
