/*
 * Turns the reason a leftover path must stay into readable text and wraps it, with the path, in an
 * error of this domain.
 */
#include "safety/UninstallGuard.h"

#include "platform/data/Unicode.h"

namespace corvane::safety::UninstallGuard {

std::string Reason::text() const {
  switch (kind) {
    case Kind::outsideAppDataLocations: return "outside app data locations";
    case Kind::libraryFolderItself: return "a Library folder itself";
    case Kind::belongsToMacOS: return "belongs to macOS";
    case Kind::sharedByVendor: return "shared by several apps of one vendor";
    case Kind::belongsTo: return "belongs to " + bundleIdentifier;
  }
  // Reached only when `kind` holds a value outside the enumeration; each enumerator returns above.
  return {};
}

platform::FileError makeError(const Reason& reason, std::string_view path) {
  return platform::taggedDomainError(kDomain, kCode,
                                     "Not deleted (" + reason.text() + "): " + platform::repairUtf8(path));
}

}  // namespace corvane::safety::UninstallGuard
