// Why a leftover path may not be removed with an application, and the error
// that reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/FileError.h"

namespace corvane::safety::UninstallGuard {

inline constexpr std::string_view kDomain = "Corvane.UninstallGuard";
inline constexpr std::int64_t kCode = 1200;

struct Reason {
  enum class Kind { outsideAppDataLocations, libraryFolderItself, belongsToMacOS, sharedByVendor, belongsTo };
  Kind kind = Kind::outsideAppDataLocations;
  // The claimant, in lower case; belongsTo only.
  std::string bundleIdentifier;

  static Reason outsideAppDataLocations() { return {Kind::outsideAppDataLocations, {}}; }
  static Reason libraryFolderItself() { return {Kind::libraryFolderItself, {}}; }
  static Reason belongsToMacOS() { return {Kind::belongsToMacOS, {}}; }
  static Reason sharedByVendor() { return {Kind::sharedByVendor, {}}; }
  static Reason belongsTo(std::string bundleIdentifier) { return {Kind::belongsTo, std::move(bundleIdentifier)}; }

  // "outside app data locations", ..., "belongs to <identifier>".
  std::string text() const;
  friend bool operator==(const Reason&, const Reason&) = default;
};

// "Not deleted (<reason>): <path> [Corvane.UninstallGuard:1200]", the path
// as the caller passed it (invalid UTF-8 repaired).
platform::FileError makeError(const Reason& reason, std::string_view path);

}  // namespace corvane::safety::UninstallGuard
