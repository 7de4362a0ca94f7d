/*
 * Decides from the end of a folder's name alone, without looking at the disk, whether it is a
 * package.
 */
#include "platform/apps/Packages.h"

#include <array>
#include <cctype>

namespace corvane::platform {

namespace {

// Keep these in lower case: only the letters of the name are lowered before the comparison.
constexpr std::array<std::string_view, 7> kPackageExtensions = {".app",    ".appex", ".bundle", ".framework",
                                                                ".plugin", ".kext",  ".xpc"};

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  if (text.size() <= suffix.size()) return false;  // a bare ".app" is a hidden name, not a package
  // For "Tool.APP" and ".app" the tail starts at 8 - 4 = 4 and is ".APP", which matches.
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  return true;
}

}  // namespace

bool isPackageFolderName(std::string_view name) {
  for (std::string_view extension : kPackageExtensions)
    if (endsWithIgnoringAsciiCase(name, extension)) return true;
  return false;
}

}  // namespace corvane::platform
