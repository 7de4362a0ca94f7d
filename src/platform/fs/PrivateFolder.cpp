/*
 * Creates the folder when needed, then opens it and checks type and owner on the descriptor.
 * Creating first and judging afterwards means a folder that already existed passes the same checks
 * as a new one.
 */
#include "platform/fs/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane::platform {

Result<UniqueFd, FolderProblem> openPrivateFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  // For "/a/b/c" this creates "/a/b"; for "/c" or a bare name there is no parent to make.
  if (slash != std::string::npos && slash > 0) {
    std::error_code error;
    std::filesystem::create_directories(path.substr(0, slash), error);
    if (error) return FolderProblem{FolderProblem::Kind::CannotCreate, error.value(), error.message(), 0};
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return FolderProblem{FolderProblem::Kind::CannotCreate, errno, std::strerror(errno), 0};

  UniqueFd folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    // Saved because the lstat below may overwrite errno. O_DIRECTORY can report a link as ENOTDIR,
    // just like a plain file, so lstat tells the two apart.
    const int error = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return FolderProblem{FolderProblem::Kind::SymbolicLink, ELOOP, {}, 0};
    return FolderProblem{FolderProblem::Kind::CannotCreate, error, std::strerror(error), 0};
  }
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0)
    return FolderProblem{FolderProblem::Kind::CannotCreate, errno, std::strerror(errno), 0};
  if (S_ISLNK(st.st_mode)) return FolderProblem{FolderProblem::Kind::SymbolicLink, ELOOP, {}, 0};
  if (!S_ISDIR(st.st_mode))
    return FolderProblem{FolderProblem::Kind::CannotCreate, ENOTDIR, std::strerror(ENOTDIR), 0};
  // The effective user is compared because new folders are created under that id.
  if (st.st_uid != ::geteuid()) return FolderProblem{FolderProblem::Kind::ForeignOwner, 0, {}, st.st_uid};
  return folder;
}

}  // namespace corvane::platform
