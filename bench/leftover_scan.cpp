// The leftover scan on a fixture home whose Library holds 20,000 entries:
// the median time of one "scanLeftovers" request's work.
// Usage: corvane_bench_leftover_scan [folder below which to build the home;
// the build tree's scratch folder by default]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user/ConfigurationStrings.h"
#include "service/LeftoverScan.h"
#include "records/LeftoverFile.h"
#include "support/FakeHomeFolders.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// An odd number, so the median is a measured run: index 21 / 2 = 10 has ten runs on either side.
constexpr int kRuns = 21;

// 20,000 entries directly in the Library folders the scan lists, a few of
// them the application's, the rest other applications' folders and files.
int buildLibrary(const std::string& library) {
  // The entries add up to 20,000. Where folders is true, each entry is a folder with one data file
  // inside; otherwise it is a plain file.
  const struct {
    const char* folder;
    int entries;
    bool folders;
  } layout[] = {
      {"Caches", 6000, true},     {"Application Support", 4000, true}, {"Logs", 2000, false},
      {"Preferences", 5000, false}, {"Containers", 2000, true},        {"Group Containers", 1000, true},
  };
  // Counts the entries of the layout only: neither the data files inside them nor the
  // application's own leftovers below are included.
  int made = 0;
  for (const auto& part : layout) {
    const std::string folder = library + "/" + part.folder;
    fs::create_directories(folder);
    for (int i = 0; i < part.entries; ++i, ++made) {
      // The vendor number repeats after 97 entries, but the index at the end keeps names unique
      // within a folder: entry 100 is com.vendor3.app100.
      const std::string name = folder + "/com.vendor" + std::to_string(i % 97) + ".app" + std::to_string(i);
      if (!part.folders) {
        // The conversion to std::string makes this compare the text; two plain char pointers would
        // compare by address.
        corvane::testing::writeBytes(name + (std::string(part.folder) == "Preferences" ? ".plist" : ".log"), 100);
        continue;
      }
      ::mkdir(name.c_str(), 0755);
      corvane::testing::writeBytes(name + "/data", 1000);
    }
  }
  // What the scanned application left.
  for (const char* path : {"Caches/com.bench.writer", "Application Support/Bench Writer", "Containers/com.bench.writer",
                           "Application Support/Bench/com.bench.writer.helper", "Logs/Bench Writer"}) {
    // Creates missing parents as well, which the helper's entry needs for its Bench folder.
    fs::create_directories(library + "/" + path);
    corvane::testing::writeBytes(library + "/" + path + "/data", 5000);
  }
  corvane::testing::writeBytes(library + "/Preferences/com.bench.writer.plist", 300);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : CORVANE_BENCH_SCRATCH_DIR;
  fs::create_directories(base);
  std::string root = base + "/corvane-leftover-bench-XXXXXX";
  // mkdtemp writes the unique suffix over the X's in root itself, so paths built from root must
  // come after this call.
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string home = root + "/home";
  const int entries = buildLibrary(home + "/Library");
  fs::create_directories(root + "/Bench Writer.app/Contents/MacOS");

  corvane::testing::FakeHomeFolders homes(home, "bench", home);
  corvane::platform::NoConfigurationStrings strings;
  auto environment = corvane::service::LeftoverScanService::Environment::system();
  // The environment holds plain pointers, so homes and strings are declared before the service and
  // outlive it.
  environment.homes = &homes;
  environment.configurationStrings = &strings;
  corvane::service::LeftoverScanService service(environment);

  std::vector<double> times;
  std::size_t found = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // Scans the same fixture each time; the count printed at the end is that of the last run.
    found = service.scanLeftovers("com.bench.writer", root + "/Bench Writer.app").size();
    times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  // Sorting also puts the fastest run first and the slowest last, which the report reads as min
  // and max.
  std::sort(times.begin(), times.end());
  std::printf("scanLeftovers, %d Library entries, %zu leftovers: median %.2f ms (min %.2f, max %.2f, %d runs)\n",
              entries, found, times[times.size() / 2] * 1000, times.front() * 1000, times.back() * 1000, kRuns);
  // Deletes only the unique folder made for this run; the base folder stays.
  fs::remove_all(root);
  return 0;
}
