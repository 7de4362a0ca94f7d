// Opening a path only when it names a regular file. FIFOs, devices, sockets
// and folders are refused without blocking, so a stray named pipe or
// /dev/zero can never tie up the calling thread.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// Opens the path read-only (symbolic links followed) and keeps the
// descriptor only when fstat says it is a regular file; otherwise the result
// is invalid. The open never waits for a FIFO writer and never makes a
// terminal the controlling one. The status goes to *status when asked for,
// also when it shows something other than a regular file; a failed call
// leaves errno set.
UniqueFd openRegularFileForReading(const std::string& path, struct stat* status = nullptr);
// The same, giving the file's length when it opened.
UniqueFd openRegularFileForReading(const std::string& path, std::uint64_t& size);

// Reads the descriptor from where it stands to its end. None when a read
// fails (errno says why) or when there are more than maxSize bytes (errno
// EFBIG): a file may grow while it is read, so its size is never trusted.
std::optional<std::string> readCapped(int fd, std::size_t maxSize);

// A regular file read whole, opened as above; none when the path names
// anything else, cannot be read or holds more than maxSize bytes.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxSize);

// At most the first `limit` bytes of a kernel file (/proc and the like,
// whose size says nothing); none when it cannot be opened or read.
std::optional<std::string> readKernelFile(const std::string& path, std::size_t limit);

}  // namespace corvane::platform
