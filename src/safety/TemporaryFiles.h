// The private temporary files one known application leaves in the per-user
// temporary folder: listed, paged and deleted one by one, each only when the
// application carries its maker's signature and the file is a plain file of
// this user directly in that folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/Result.h"
#include "platform/user/ConfigurationStrings.h"
#include "platform/fs/FileError.h"
#include "safety/TrashSafety.h"
#include "safety/UninstallSigningIdentity.h"
#include "records/TemporaryFilePage.h"

namespace corvane::safety::UninstallLeftoverRules {

// The only application whose temporary files are ever listed or deleted.
inline constexpr std::string_view kTemporaryFileBundleID = "com.openai.codex";
inline constexpr std::string_view kTemporaryFileTeamID = "2DC432GLL2";
using records::UninstallLeftoverRules::kTemporaryFilePageSize;
using records::UninstallLeftoverRules::TemporaryFile;
using records::UninstallLeftoverRules::TemporaryFilePage;

// The last file of the previous page.
struct TemporaryFileCursor {
  std::string name;
  double modifiedAt = 0;
};

struct TemporaryFilePath {
  std::string path;
  std::int64_t size = 0;
  friend bool operator==(const TemporaryFilePath&, const TemporaryFilePath&) = default;
};

// The given folder, else the per-user one; standardised, then with its
// symbolic links resolved. Listings and deletions both use this form.
std::optional<std::string> temporaryDirectory(
    const std::optional<std::string>& folder,
    const platform::ConfigurationStrings& strings = platform::systemConfigurationStrings());

// "." + bundle identifier + "." and exactly six ASCII letters or digits.
bool isTemporaryFileName(std::string_view name, std::string_view bundleIdentifier);

using TemporaryFileAction = std::function<void(const std::string& name, std::int64_t size, double modifiedAt)>;

// Runs the action for every eligible file of the folder, in listing order,
// and gives the folder's path; none (and no action) when the application is
// not eligible or the folder is missing or cannot be listed. A file the
// Trash rules refuse, judged against `trash` (the request's view of the
// Trash), is not eligible.
std::optional<std::string> enumerateTemporaryFiles(std::string_view bundleIdentifier,
                                                   const std::optional<UninstallSigningIdentity>& identity,
                                                   const std::optional<std::string>& folder,
                                                   const TrashSafety::Environment& trash,
                                                   const TemporaryFileAction& action);

// Appends the file when it comes after the cursor in page order.
void collectPageCandidate(const TemporaryFile& file, const std::optional<TemporaryFileCursor>& cursor,
                          std::vector<TemporaryFile>& collected);

// Newest first; equal times by name ascending. Stable.
void sortTemporaryFiles(std::vector<TemporaryFile>& files);

// The files after the cursor, at most one page of them; none exactly when
// the enumeration gives none.
std::optional<TemporaryFilePage> temporaryFilePage(std::string_view bundleIdentifier,
                                                   const std::optional<UninstallSigningIdentity>& identity,
                                                   const std::optional<TemporaryFileCursor>& cursor,
                                                   const std::optional<std::string>& folder,
                                                   const TrashSafety::Environment& trash);

// Every eligible file of the per-user temporary folder, in listing order.
std::vector<TemporaryFilePath> temporaryFilePaths(std::string_view bundleIdentifier,
                                                  const std::optional<UninstallSigningIdentity>& identity,
                                                  const platform::ConfigurationStrings& strings,
                                                  const TrashSafety::Environment& trash);

// Deletes one eligible file, written exactly as the listings write it; the
// bytes freed (0 when it was already gone), or the refusal or system error.
// The file is examined and unlinked through one held folder descriptor; the
// Trash rules judge it against `trash`, the request's view of the Trash.
platform::Result<std::int64_t> deleteTemporaryFile(
    const std::string& path, std::string_view bundleIdentifier,
    const std::optional<UninstallSigningIdentity>& identity, const std::optional<std::string>& folder,
    const TrashSafety::Environment& trash);

}  // namespace corvane::safety::UninstallLeftoverRules
