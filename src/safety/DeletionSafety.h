// Deletion safety: whether a path may be deleted or moved to the Trash at
// all, and the installed application bundles with their identifiers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/FileError.h"

namespace corvane::safety::DeletionSafety {

inline constexpr std::string_view kDomain = "CorvaneHelper.DeletionSafety";
inline constexpr int kCode = 1400;

enum class Verdict : int { notAbsolute = 0, protectedLocation = 1, notAppBundle = 2, allowed = 3 };

// `home` is the caller's real home folder.
Verdict verdict(std::string_view path, std::string_view home);
// The verdict on a path and, when an entry is held for it, on where that
// entry really is (`heldLocation`): the first verdict other than allowed,
// the path's own first. What is acted on through the held folder is judged
// with the text that named it, in one call.
Verdict verdict(std::string_view path, const std::optional<std::string>& heldLocation, std::string_view home);
Verdict appBundleVerdict(std::string_view path, std::string_view home);
bool isAppInApplicationsFolder(std::string_view path, std::string_view home);

// "Not deleted (<reason>) [CorvaneHelper.DeletionSafety:1400]"; any reason
// other than 0 and 1 reads "not an application bundle".
platform::FileError makeError(int reason);
inline platform::FileError makeError(Verdict verdict) { return makeError(static_cast<int>(verdict)); }

std::vector<std::string> applicationRoots(std::string_view home);
std::set<std::string> installedAppBundles(const std::vector<std::string>& roots);
std::set<std::string> installedBundleIdentifiers(const std::vector<std::string>& roots);
// The non-empty "CFBundleIdentifier" text of "Contents/Info.plist".
std::optional<std::string> bundleIdentifier(std::string_view applicationPath);

}  // namespace corvane::safety::DeletionSafety
