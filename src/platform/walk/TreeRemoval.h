// Permanent removal on held descriptors: bottom-up unlinkat, links removed
// themselves, folders entered only when they are still the entry examined
// and on the same mounted file system, every entry tried.
#pragma once

#include <functional>
#include <string>

#include "platform/Result.h"
#include "platform/fs/EntryStatus.h"
#include "platform/fs/FileError.h"

namespace corvane::platform {

// Decides whether a failure is passed over (true) or recorded (false).
using RemovalErrorFilter = std::function<bool(const FileError&)>;

// Removes everything below the folder; the folder itself stays. Every entry
// is tried; the first recorded failure is returned. A sub-folder whose own
// contents had a recorded failure stays; one whose removal fails otherwise
// is passed over (it still holds what could not be removed). A sub-folder
// that cannot be opened or listed is left as it is, and a folder of another
// mounted file system is a recorded failure (EXDEV) and is not entered.
Status removeContentsBelow(int folderFd, const std::string& folderPath, const EntryStatus& folderStatus,
                           const RemovalErrorFilter& passOver);

// Removes the entry `name` of the folder, which must still be `expected`
// (else a "couldn't be found" failure): a folder with everything in it,
// anything else (a link included) itself.
Status removeEntry(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected);

// Unlinks the entry `name` of the held folder: never a folder, never through
// a link (a link goes itself). The POSIX error on failure.
Status unlinkEntry(int folderFd, const std::string& name);

// Removes the folder `name` of the folder, emptied before, when it is still
// `expected` (else a "couldn't be found" failure); a folder that is not
// empty stays (ENOTEMPTY).
Status removeEmptiedFolder(int folderFd, const std::string& name, const std::string& path,
                           const EntryStatus& expected);

// Fails with the ENOENT write error unless name in the folder is `expected`.
Status checkStillSame(int folderFd, const std::string& name, const std::string& path, const EntryStatus& expected);

}  // namespace corvane::platform
