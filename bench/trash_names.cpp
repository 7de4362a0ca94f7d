// Moving many items of one name to the Trash: the helper's Trash against
// "gio trash" on the same number of files, round by round. Each round moves
// PER_ROUND files all named "index.js" (each from a folder of its own) into
// a Trash that already holds every earlier round's items, so the cost of a
// name clash shows as the Trash fills.
// Usage: corvane_bench_trash_names [ROUNDS [PER_ROUND [FOLDER]]]
//   (defaults: 10 rounds of 1,000 files below the build tree)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/fs/EntryStatus.h"
#include "platform/process/Subprocess.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashLocations.h"
#include "platform/fs/UniqueFd.h"

using namespace corvane::platform;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

class FixedTrashLocations final : public TrashLocations {
 public:
  explicit FixedTrashLocations(std::string trash) : trash_(std::move(trash)) {}
  std::string homeTrash() const override { return trash_; }
  TrashFolders folders() const override {
    TrashFolders folders;
    folders.homeTrashes = {trash_};
    return folders;
  }

 private:
  std::string trash_;
};

// PER_ROUND folders below `root`, each holding one "index.js".
std::vector<std::string> makeRound(const fs::path& root, int round, int perRound) {
  std::vector<std::string> folders;
  for (int i = 0; i < perRound; ++i) {
    const fs::path folder = root / ("r" + std::to_string(round)) / std::to_string(i);
    fs::create_directories(folder);
    const int fd = ::open((folder / "index.js").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) std::perror("fixture");
    ::close(fd);
    folders.push_back(folder);
  }
  return folders;
}

template <typename Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

std::size_t entriesIn(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int perRound = argc > 2 ? std::atoi(argv[2]) : 1000;
  const fs::path base = fs::absolute(argc > 3 ? fs::path(argv[3]) : fs::path(CORVANE_BENCH_SCRATCH_DIR)) /
                        ("trash-names-" + std::to_string(::getpid()));
  if (rounds < 1 || perRound < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS [PER_ROUND [FOLDER]]]\n", argv[0]);
    return 2;
  }
  const fs::path ours = base / "ours", theirs = base / "theirs";
  // gio finds its home trash through XDG_DATA_HOME; both Trashes are on the
  // file system of the items, so every move is a rename.
  const fs::path theirData = theirs / "data";
  fs::create_directories(theirData);
  ::setenv("XDG_DATA_HOME", theirData.c_str(), 1);
  FixedTrashLocations locations(ours / "data/Trash");
  FreedesktopTrash trash(locations, systemClock());

  std::printf("%d rounds of %d files named index.js; seconds per round\n", rounds, perRound);
  std::printf("%5s %10s %10s %8s\n", "round", "helper", "gio trash", "ratio");
  double totalOurs = 0, totalTheirs = 0;
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    const auto ourFolders = makeRound(ours / "items", round, perRound);
    const double ourTime = timed([&] {
      for (const auto& folder : ourFolders) {
        UniqueFd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string path = folder + "/index.js";
        const auto status = statEntry(AT_FDCWD, path, FollowLinks::no).value();
        if (!trash.moveToTrash(parent.get(), "index.js", path, status)) ++failures;
      }
    });

    const auto theirFolders = makeRound(theirs / "items", round, perRound);
    SubprocessRequest gio;
    gio.executable = "/usr/bin/gio";
    gio.arguments = {"trash"};
    for (const auto& folder : theirFolders) gio.arguments.push_back(folder + "/index.js");
    gio.captureStandardError = true;
    const double theirTime = timed([&] {
      const auto outcome = runSubprocess(gio);
      if (!outcome || outcome->status != 0)
        std::fprintf(stderr, "gio trash failed: %s\n",
                     outcome ? outcome->standardError.substr(0, 200).c_str() : "did not start");
    });
    totalOurs += ourTime;
    totalTheirs += theirTime;
    std::printf("%5d %10.3f %10.3f %8.3f\n", round, ourTime, theirTime, ourTime / theirTime);
    std::fflush(stdout);
  }
  const std::size_t ourCount = entriesIn(ours / "data/Trash/files");
  const std::size_t theirCount = entriesIn(theirData / "Trash/files");
  std::printf("total %10.3f %10.3f %8.3f   (in the Trash: %zu and %zu; helper failures %d)\n", totalOurs,
              totalTheirs, totalOurs / totalTheirs, ourCount, theirCount, failures);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return failures == 0 ? 0 : 1;
}
