// Small file helpers for the signing layer: bounded reads of files that may be
// hostile, and atomic replacement of files the signing tool writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fs/UniqueFd.h"
#include "platform/codesign/Result.h"

namespace corvane::platform::codesign {

// Opens a file for reading without blocking on a FIFO or device, and
// refuses anything but a regular file.
Result<UniqueFd> openRegularFile(const std::string& path);

// Reads a whole regular file of at most maxSize bytes.
Result<std::string> readFileCapped(const std::string& path, std::size_t maxSize);
Result<std::string> readFdCapped(int fd, std::size_t maxSize);

// Writes contents to a temporary file beside path and renames it over path,
// so readers see the old file or the new one, never half of one.
Status writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

// "<what>: <strerror(err)>".
std::string errnoMessage(const std::string& what, int err);

}  // namespace corvane::platform::codesign
