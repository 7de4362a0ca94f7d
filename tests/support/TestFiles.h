// Scratch folders and small files for the tests. Scratch folders live below
// the scratch root (see Scratch.h), never under /tmp.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/Scratch.h"

namespace corvane::testing {

// A fresh scratch folder, removed with everything in it, however a test left
// it: locked-down folders are opened up and immutable or append-only files
// released first.
class ScratchDir {
 public:
  // "<scratch root>/t-XXXXXX", mode 0755: the test user may reach inside.
  ScratchDir() : path_(makeScratchFolder("t")) {}
  // A folder of mode 0700 made inside `parent`, which is created when
  // missing.
  explicit ScratchDir(const std::string& parent) {
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/corvane-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + parent);
    path_ = pattern;
  }
  ~ScratchDir() {
    namespace fs = std::filesystem;
    clearFlags(path_);
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Removes immutable and append-only attributes a test may have set.
  static void clearFlags(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_symlink(ignored)) continue;
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
  }

 private:
  std::string path_;
};

// Creates or replaces the file, and its missing parent folders, with the
// bytes; throws when it cannot.
inline void writeFile(const std::string& path, const std::string& bytes = "x") {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file of `size` bytes of 'x'.
inline void writeBytes(const std::string& path, std::size_t size) { writeFile(path, std::string(size, 'x')); }

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the path names an entry, a dangling link included.
inline bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace corvane::testing
