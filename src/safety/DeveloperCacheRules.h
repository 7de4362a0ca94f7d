// Which editor cache folders a developer-cache cleanup may clear: only the
// known folders of the home folder, reached without a symbolic link below the
// home folder, and only while their editor is not running.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/HeldEntry.h"

namespace corvane::safety {

// The one answer of a refused cleanup, whatever the cause.
inline constexpr std::string_view kDeveloperCacheRefusal =
    "Developer cache cleanup refused: invalid path or application is running";

// The bundle paths of the running applications, in the order the system
// lists them; asked only when a path got that far.
using RunningBundlePaths = std::function<std::vector<std::string>()>;

// The 13 known editor cache folders of the home folder, in table order.
std::vector<std::string> editorCacheFolders(const std::string& home);

// The lower-case bundle file name of the editor that owns a cache folder.
std::string_view owningEditorBundleName(std::string_view path);

// The path lies below the home folder, is already in standard form and no
// component below the home folder is a symbolic link.
bool isHomePathWithoutSymlinks(const std::string& path, const std::string& home);

// The same test, keeping what it walked: the folders below the home folder
// held one by one without following a link, so that the clearing acts on
// exactly them. None when the test fails; an entry that could not be held
// for another reason (a missing or unreadable folder) comes with its error.
std::optional<platform::HeldEntryResult> holdHomePathWithoutSymlinks(const std::string& path,
                                                                    const std::string& home);

// The rule again, on where a held cache folder really is (its folder's path
// read back from the descriptor, plus its name): the very table folder the
// path names, in the home folder's real place. The refusal text, or none.
std::optional<std::string> developerCacheLocationRefusal(const std::string& path, const std::string& location,
                                                         const std::string& home);

// The path is a known cache folder whose editor is running.
bool isOwningEditorRunning(const std::string& path, const std::string& home, const RunningBundlePaths& running);

// Every path passes, in order: absolute, a known cache folder, no link below
// the home folder, its editor not running. True for an empty list.
bool validateDeveloperCachePaths(const std::vector<std::string>& paths, const std::string& home,
                                 const RunningBundlePaths& running);

// The guard, keeping each path's entry as its link test held it, in request
// order; none when the guard refuses, on a path or on where a held entry
// really is.
std::optional<std::vector<platform::HeldEntryResult>> holdDeveloperCachePaths(const std::vector<std::string>& paths,
                                                                             const std::string& home,
                                                                             const RunningBundlePaths& running);

// The bundle paths of this user's running applications.
std::vector<std::string> systemRunningBundlePaths();

}  // namespace corvane::safety
