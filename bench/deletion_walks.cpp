// Folder walks of the deletion work against the system tools on the same
// tree: directorySize against "du -sk", the clearing walk against "rm -rf".
// Usage: corvane_bench_deletion [folder below which to build the trees]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderSize.h"
#include "platform/process/Subprocess.h"
#include "platform/walk/TreeRemoval.h"

using namespace corvane::platform;
using Seconds = std::chrono::duration<double>;

namespace {

// buildTree puts 50 of these folders in each group, so a tree has 20 group folders, d0 to d19,
// below its root.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;  // 100,000 files in all

void buildTree(const std::string& root) {
  ::mkdir(root.c_str(), 0755);
  for (int folder = 0; folder < kFolders; ++folder) {
    // Integer division picks the group: folder 120 becomes d2/f120. The group's mkdir runs again
    // for each of its 50 folders, and the repeats fail harmlessly because the group already
    // exists.
    const std::string dir = root + "/d" + std::to_string(folder / 50) + "/f" + std::to_string(folder);
    ::mkdir((root + "/d" + std::to_string(folder / 50)).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const int fd = ::open((dir + "/" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      // Writes 1 to 7 bytes, never more than the seven letters of the text: file 9 gets 1 + 9 % 7
      // = 3 bytes, "cor".
      if (fd >= 0 && ::write(fd, "corvane", 1 + file % 7) < 0) std::perror("write");
      ::close(fd);
    }
  }
}

template <typename Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

void runTool(const std::string& tool, std::vector<std::string> arguments) {
  SubprocessRequest request;
  request.executable = tool;
  request.arguments = std::move(arguments);
  // Captured and then dropped, so that du's total does not mix with the printed results.
  request.captureStandardOutput = true;
  auto outcome = runSubprocess(request);
  if (!outcome) std::fprintf(stderr, "%s did not start\n", tool.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : ".";
  // Two trees of the same shape, because each clearing destroys the one it works on.
  const std::string ours = base + "/bench-ours", theirs = base + "/bench-theirs";
  std::printf("building two trees of %d files...\n", kFolders * kFilesPerFolder);
  buildTree(ours);
  buildTree(theirs);

  // Sizes: best of three each, alternating, on warm caches.
  double sizeOurs = 1e9, sizeDu = 1e9;
  std::int64_t bytes = 0;
  for (int round = 0; round < 3; ++round) {
    // Opening the root counts towards our time, just as starting the process counts towards the
    // tool's.
    sizeOurs = std::min(sizeOurs, timed([&] {
      auto opened = openFolder(ours);
      bytes = allocatedSizeBelow(opened->get());
    }));
    sizeDu = std::min(sizeDu, timed([&] { runTool("/usr/bin/du", {"-sk", theirs}); }));
  }

  // Clearing comes after all size rounds and is timed once, since it uses up its tree.
  const double clearOurs = timed([&] {
    auto opened = openFolder(ours);
    const auto status = statEntry(opened->get(), "", FollowLinks::no).value();
    if (!removeContentsBelow(opened->get(), ours, status, {})) std::fprintf(stderr, "clearing failed\n");
  });
  // rm removes the root folder too, while our walk leaves it empty for the untimed rmdir below.
  const double clearRm = timed([&] { runTool("/bin/rm", {"-rf", theirs}); });
  ::rmdir(ours.c_str());

  std::printf("directorySize: %.3f s (%lld bytes)   du -sk: %.3f s   ratio %.2f\n", sizeOurs,
              static_cast<long long>(bytes), sizeDu, sizeOurs / sizeDu);
  // A ratio below 1 means our walk was faster: 0.5 s against 1.0 s prints 0.50.
  std::printf("clear walk:    %.3f s   rm -rf: %.3f s   ratio %.2f\n", clearOurs, clearRm, clearOurs / clearRm);
  return 0;
}
