// Builds the tree the "scanPaths" benchmark measures: 200,000 small files in
// 20,000 folders (200 folders of 100 folders of 10 files), written through
// descriptors.
//   corvane_bench_scan_tree FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kTopFolders = 200;
constexpr int kFoldersEach = 100;
constexpr int kFilesEach = 10;

// The caller owns fd and closes it. An existing name makes mkdirat fail, so a second run on a
// FOLDER that still has t0 ends there with exit code 1.
bool makeFolderAt(int parent, const std::string& name, int& fd) {
  if (::mkdirat(parent, name.c_str(), 0755) != 0) return false;
  fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane_bench_scan_tree FOLDER\n");
    return 1;
  }
  ::mkdir(argv[1], 0755);
  // The result of mkdir is not looked at, so a FOLDER that already exists is accepted; this open
  // decides whether the root is usable.
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 1;
  for (int top = 0; top < kTopFolders; ++top) {
    int upper = -1;
    if (!makeFolderAt(root, "t" + std::to_string(top), upper)) return 1;
    for (int folder = 0; folder < kFoldersEach; ++folder) {
      int lower = -1;
      if (!makeFolderAt(upper, "f" + std::to_string(folder), lower)) return 1;
      for (int file = 0; file < kFilesEach; ++file) {
        const int fd = ::openat(lower, std::to_string(file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        // Sizes run from 1 to 7 bytes: file 0 gets "c", file 6 the whole word, file 7 one byte
        // again. The modulus equals the word's length, which keeps the write inside the literal.
        if (fd < 0 || ::write(fd, "corvane", 1 + (file % 7)) < 0) return 1;
        ::close(fd);
      }
      ::close(lower);
    }
    ::close(upper);
  }
  ::close(root);
  return 0;
}
