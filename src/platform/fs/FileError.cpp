/*
 * Turns errno values into FileError records with a fixed code and a sentence for the user. The
 * read and write mappings quote only the last path component and share cocoaError, which keeps the
 * original errno beside the mapped code. Domain errors carry no errno, and tags are built by
 * errorTag.
 */
#include "platform/fs/FileError.h"

#include <cerrno>
#include <cstring>

namespace corvane::platform {

namespace {

// Trailing slashes go first, since otherwise the name after the last slash would be empty:
// "/a/b//" becomes "/a/b" and gives "b".
std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

FileError cocoaError(std::int64_t code, int err, std::string description) {
  return FileError{std::string(error_domain::cocoa), code, std::move(description), err};
}

}  // namespace

std::string errorTag(std::string_view domain, std::int64_t code) {
  return "[" + std::string(domain) + ":" + std::to_string(code) + "]";
}

std::string FileError::tag() const { return errorTag(domain, code); }

std::string FileError::taggedDescription() const { return description + " " + tag(); }

FileError fileReadError(int err, std::string_view path) {
  const std::string name = "\u201C" + lastComponent(path) + "\u201D";
  switch (err) {
    case ENOENT:
      return cocoaError(cocoa_code::fileReadNoSuchFile, err,
                        "The file " + name + " couldn\u2019t be opened because there is no such file.");
    // Both values share one code and text, so only underlyingErrno tells them apart afterwards.
    case EACCES:
    case EPERM:
      return cocoaError(cocoa_code::fileReadNoPermission, err,
                        "The file " + name +
                            " couldn\u2019t be opened because you don\u2019t have permission to view it.");
    case ENAMETOOLONG:
      return cocoaError(cocoa_code::fileReadInvalidFileName, err,
                        "The file name " + name + " is invalid.");
    default:
      return cocoaError(cocoa_code::fileReadUnknown, err,
                        "The file " + name + " couldn\u2019t be opened: " + std::strerror(err) + ".");
  }
}

FileError fileWriteError(int err, std::string_view path) {
  const std::string name = "\u201C" + lastComponent(path) + "\u201D";
  switch (err) {
    case EACCES:
    case EPERM:
      return cocoaError(cocoa_code::fileWriteNoPermission, err,
                        "You don\u2019t have permission to change " + name + ".");
    // The same errno has a different code here than in fileReadError: 4 for a write, 260 for a
    // read.
    case ENOENT:
      return cocoaError(cocoa_code::fileNoSuchFile, err, name + " couldn\u2019t be found.");
    case EEXIST:
      return cocoaError(cocoa_code::fileWriteFileExists, err,
                        "An item named " + name + " already exists.");
    case ENOSPC:
      return cocoaError(cocoa_code::fileWriteOutOfSpace, err,
                        name + " couldn\u2019t be saved because there isn\u2019t enough space.");
    case EROFS:
      return cocoaError(cocoa_code::fileWriteVolumeReadOnly, err,
                        name + " couldn\u2019t be changed because the volume is read only.");
    // Unlisted errno values share code 512, with the system's own text in the description.
    default:
      return cocoaError(cocoa_code::fileWriteUnknown, err,
                        name + " couldn\u2019t be changed: " + std::strerror(err) + ".");
  }
}

FileError domainError(std::string_view domain, std::int64_t code, std::string description) {
  return FileError{std::string(domain), code, std::move(description), 0};
}

// The tag is written into the description itself, so text "Failed" with domain "X" and code 4
// gives "Failed [X:4]"; calling taggedDescription() on the result would append the tag a second
// time.
FileError taggedDomainError(std::string_view domain, std::int64_t code, std::string_view text) {
  FileError error = domainError(domain, code, std::string(text));
  error.description = error.taggedDescription();
  return error;
}

FileError posixError(int err) {
  return FileError{std::string(error_domain::posix), err, std::strerror(err), err};
}

}  // namespace corvane::platform
