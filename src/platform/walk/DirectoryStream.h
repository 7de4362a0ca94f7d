// Listing a held folder descriptor, and opening a sub-folder through it
// without following links and only when it is still the entry that was
// checked.
#pragma once

#include <dirent.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// A folder listing that owns its descriptor. "." and ".." are left out.
class DirectoryStream {
 public:
  struct Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // d_type, DT_UNKNOWN when not given
  };

  DirectoryStream() = default;
  // Takes the descriptor; on failure error() tells why.
  explicit DirectoryStream(UniqueFd folder);
  DirectoryStream(DirectoryStream&& other) noexcept;
  DirectoryStream& operator=(DirectoryStream&& other) noexcept;
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream();

  // The next entry; none at the end or on a failure (then error() != 0).
  std::optional<Entry> next();
  int error() const { return error_; }
  // The folder's descriptor, for *at calls on its entries; -1 when closed.
  int fd() const;

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// Opens the folder descriptor again for a fresh listing.
DirectoryStream listAgain(int folderFd);

// Whether some entry of the folder has a name that ends with one of the
// suffixes. The folder is listed afresh, in large batches straight from the
// kernel and without a status read or a copy per entry: the errno of the
// open or of a failed read otherwise.
Result<bool, int> someNameEndsWith(int folderFd, std::span<const std::string_view> suffixes);

// Opens name inside the folder as a folder: never through a link, never a
// different file than `expected` (then ESTALE).
OpenedFolder openFolderAt(int folderFd, const std::string& name, const EntryStatus& expected);

// Opens a path as a folder, following links, for reading.
OpenedFolder openFolder(const std::string& path);

}  // namespace corvane::platform
