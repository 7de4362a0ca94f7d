// Opening a path only when it names a regular file. FIFOs, devices, sockets
// and folders are refused without blocking, so a stray named pipe or
// /dev/zero can never tie up the calling thread.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// Opens the path read-only (symbolic links followed) and keeps the
// descriptor only when fstat says it is a regular file; otherwise the result
// is invalid. The open never waits for a FIFO writer. The file's status goes
// to *status when asked for.
UniqueFd openRegularFileForReading(const std::string& path, struct stat* status = nullptr);

}  // namespace corvane::platform
