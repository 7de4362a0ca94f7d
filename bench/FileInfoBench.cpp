// File information speed: the helper's SHA-256 and thumbnails against the
// tools people would otherwise use, on the same files in the same run.
//
//   fileinfo_bench [--benchmark_filter=...]
//   fileinfo_bench --benchmark_filter=VsOpensslSpeed   the hashing ratio alone
//
// Set CORVANE_BENCH_DIR to keep the 3 GiB of test files somewhere other
// than the build tree's scratch folder. The tools are started directly, without a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vips/vips.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/formats/ImageLibrary.h"
#include "service/FileHashing.h"
#include "service/Thumbnails.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using corvane::platform::VipsRef;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLargeFileMiB = 1024;
constexpr int kSmallFiles = 2000;
constexpr int kImages = 200;

// Runs the program by path with its output thrown away; its exit status.
int run(const std::string& program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Corpus {
  fs::path root;
  std::string largeFile;
  std::vector<std::string> smallFiles;
  std::vector<std::string> images;

  Corpus() {
    const char* base = std::getenv("CORVANE_BENCH_DIR");
    root = fs::path(base ? base : CORVANE_BENCH_SCRATCH_DIR) / ("corvane-fileinfo-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "small");
    fs::create_directories(root / "images");
    fs::create_directories(root / "thumbs");

    std::mt19937_64 generator(42);
    std::vector<char> chunk(kMiB);
    auto refill = [&] {
      for (std::size_t i = 0; i < chunk.size(); i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(chunk.data() + i, &value, 8);
      }
    };

    largeFile = (root / "large.bin").string();
    std::ofstream large(largeFile, std::ios::binary);
    for (std::size_t i = 0; i < kLargeFileMiB; ++i) {
      if (i % 64 == 0) refill();
      large.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    large.close();

    for (int i = 0; i < kSmallFiles; ++i) {
      refill();
      smallFiles.push_back((root / "small" / ("f" + std::to_string(i) + ".bin")).string());
      std::ofstream(smallFiles.back(), std::ios::binary).write(chunk.data(), static_cast<std::streamsize>(kMiB));
    }

    // Camera-like pictures: 1600 x 1200, smooth gradients under noise.
    corvane::platform::imageLibraryReady();
    for (int i = 0; i < kImages; ++i) {
      VipsImage* raw = nullptr;
      vips_gaussnoise(&raw, 1600, 1200, "mean", 128.0, "sigma", 20.0 + i % 7, nullptr);
      VipsRef<VipsImage> noise(raw);
      vips_xyz(&raw, 1600, 1200, nullptr);
      VipsRef<VipsImage> xy(raw);
      vips_bandjoin2(noise.get(), xy.get(), &raw, nullptr);
      VipsRef<VipsImage> bands(raw);
      vips_cast(bands.get(), &raw, VIPS_FORMAT_UCHAR, nullptr);
      VipsRef<VipsImage> rgb(raw);
      images.push_back((root / "images" / ("p" + std::to_string(i) + ".jpg")).string());
      vips_jpegsave(rgb.get(), images.back().c_str(), "Q", 90, nullptr);
    }
  }
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Corpus& corpus() {
  static Corpus* instance = new Corpus();  // removed at exit below
  return *instance;
}

void BM_LargeFile_Helper(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::service::hashFile(files.largeFile));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeFileMiB * kMiB));
}
BENCHMARK(BM_LargeFile_Helper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LargeFile_OpensslDgst(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) {
    if (run("/usr/bin/openssl", {"dgst", "-sha256", files.largeFile}) != 0) state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeFileMiB * kMiB));
}
BENCHMARK(BM_LargeFile_OpensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The rate of SHA-256 itself on one core, as "openssl speed -evp sha256"
// measures it (16 KiB blocks, 2 seconds), in bytes per second; 0 when it
// cannot be run.
double opensslSpeedOneCore() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      ::popen("/usr/bin/openssl speed -evp sha256 -seconds 2 -bytes 16384 -mr 2>/dev/null", "r"), ::pclose);
  if (!pipe) return 0;
  char line[256];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe.get()))
    if (std::strncmp(line, "+F:", 3) == 0) rate = std::atof(std::strrchr(line, ':') + 1);
  return rate;
}

double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// hashFile on the 1 GiB file against the digest's own speed, rounds
// alternating; the medians and their ratio are the counters. "openssl
// speed" divides by the CPU time it used; "ratio" divides hashFile's bytes
// by the time on the clock, "ratio_cpu" by the CPU time of the hashing
// thread (the two agree when a core is free for the reading thread).
void BM_LargeFile_HelperVsOpensslSpeed(benchmark::State& state) {
  const auto& files = corpus();
  std::vector<double> helper, helperCpu, openssl;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    benchmark::DoNotOptimize(corvane::service::hashFile(files.largeFile));
    const double cpu = threadSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    helper.push_back(static_cast<double>(kLargeFileMiB * kMiB) / seconds);
    helperCpu.push_back(static_cast<double>(kLargeFileMiB * kMiB) / cpu);
    openssl.push_back(opensslSpeedOneCore());
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double ours = median(helper), theirs = median(openssl);
  if (theirs <= 0) state.SkipWithError("openssl speed could not be run");
  state.counters["helper_MBps"] = ours / 1e6;
  state.counters["openssl_speed_MBps"] = theirs / 1e6;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ratio_cpu"] = theirs > 0 ? median(helperCpu) / theirs : 0;
  double load[3] = {};
  if (::getloadavg(load, 3) == 3) state.counters["load1"] = load[0];
}
BENCHMARK(BM_LargeFile_HelperVsOpensslSpeed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ManyFiles_Helper(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) {
    const auto digests = corvane::service::hashFiles(files.smallFiles);
    if (digests.size() != files.smallFiles.size()) state.SkipWithError("missing digests");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kMiB));
}
BENCHMARK(BM_ManyFiles_Helper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ManyFiles_Sha256sum(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) {
    if (run("/usr/bin/sha256sum", files.smallFiles) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kMiB));
}
BENCHMARK(BM_ManyFiles_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One thumbnail per request, as the client asks for them.
void BM_Thumbnails_Helper(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) {
    for (const auto& image : files.images) {
      if (!corvane::service::generateThumbnail(image, 120)) state.SkipWithError("no thumbnail");
    }
  }
  state.counters["images"] = kImages;
}
BENCHMARK(BM_Thumbnails_Helper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Thumbnails_ImageMagickConvert(benchmark::State& state) {
  const auto& files = corpus();
  if (access("/usr/bin/convert", X_OK) != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string output = (files.root / "thumbs" / "t.png").string();
  for (auto _ : state) {
    for (const auto& image : files.images) {
      if (run("/usr/bin/convert", {image, "-thumbnail", "120x120", output}) != 0) {
        state.SkipWithError("convert failed");
      }
    }
  }
  state.counters["images"] = kImages;
}
BENCHMARK(BM_Thumbnails_ImageMagickConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &corpus();
  return 0;
}
