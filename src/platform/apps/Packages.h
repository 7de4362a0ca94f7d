// Packages: folders that the file browser shows as one item, so scans report
// them whole instead of entering them.
#pragma once

#include <string_view>

namespace corvane::platform {

// Linux keeps no package flag, so a folder is a package by the bundle
// extension of its name (".app", ".bundle", ".framework", ...), in any
// letter case.
bool isPackageFolderName(std::string_view name);

}  // namespace corvane::platform
