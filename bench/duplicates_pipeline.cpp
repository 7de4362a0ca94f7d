// The duplicate-file pipeline through the helper's socket, as the main
// application runs it: discovery, grouping by size, sampled digests of the
// same-size files, full digests of the sampled matches, grouping by digest.
//
//   corvane_bench_duplicates generate FOLDER   builds FOLDER/home (20,000 files)
//   corvane_bench_duplicates pipeline SOCKET   runs the pipeline, prints times
//
// The files are 1 to 16 MiB long but sparse: each holds a few blocks of
// reproducible bytes (at the start, in the middle and at the end, where the
// sampled digests look) and reads as zeros elsewhere, so the tree takes
// about 250 MB of disk. About 20 % of the files are copies of another file,
// and 1,000 more come in pairs of the same size that are not copies (half
// of them differ only outside the sampled ranges).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ipc/SendAll.h"
#include "platform/fs/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1'048'576;
constexpr std::int64_t kBlock = 4096;
constexpr int kFolders = 20, kBoxes = 10, kFilesPerBox = 100;  // 20,000 files
constexpr int kOriginals = 3000, kTwiceCopied = 1000;           // 4,000 copies
constexpr int kSameSizePairs = 500;

// What a file holds: its length and the seeds of its data blocks.
struct Content {
  std::int64_t size = 0;
  std::uint32_t start = 0, middle = 0, end = 0;
  std::uint32_t extra = 0;  // a block outside the sampled ranges; 0: none
};

void writeBlock(int fd, std::int64_t offset, std::uint32_t seed) {
  std::string bytes(kBlock, '\0');
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<char>(random());
  if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) std::abort();
}

void writeContent(const std::string& path, const Content& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, content.size) != 0) std::abort();
  writeBlock(fd, 0, content.start);
  writeBlock(fd, content.size / 2 - 32'768, content.middle);
  writeBlock(fd, content.size - kBlock, content.end);
  if (content.extra) writeBlock(fd, 200'000, content.extra);
  ::close(fd);
}

int generate(const std::string& folder) {
  std::mt19937_64 random(20'240'501);
  std::uint32_t nextSeed = 1;
  auto fresh = [&] {
    const auto size = static_cast<std::int64_t>(kMiB + random() % (15 * kMiB + 1));
    return Content{size, nextSeed++, nextSeed++, nextSeed++, 0};
  };
  std::vector<Content> files;
  for (int i = 0; i < kOriginals; ++i) {
    const Content original = fresh();
    files.insert(files.end(), i < kTwiceCopied ? 3 : 2, original);
  }
  for (int i = 0; i < kSameSizePairs; ++i) {
    Content a = fresh(), b = fresh();
    b.size = a.size;
    if (i % 2 == 1) {  // the same samples, different bytes in between
      b.start = a.start, b.middle = a.middle, b.end = a.end;
      a.extra = nextSeed++, b.extra = nextSeed++;
    }
    files.push_back(a);
    files.push_back(b);
  }
  while (files.size() < static_cast<std::size_t>(kFolders * kBoxes * kFilesPerBox)) files.push_back(fresh());
  std::shuffle(files.begin(), files.end(), random);

  const std::string home = folder + "/home";
  std::size_t next = 0;
  for (int f = 0; f < kFolders; ++f)
    for (int b = 0; b < kBoxes; ++b) {
      char box[64];
      std::snprintf(box, sizeof box, "/Set%02d/Box%02d", f, b);
      fs::create_directories(home + box);
      for (int i = 0; i < kFilesPerBox; ++i)
        writeContent(home + box + "/file" + std::to_string(i) + ".bin", files[next++]);
    }
  std::printf("%zu files in %s: %d copied files with %d copies, %d same-size pairs that are not copies\n",
              files.size(), home.c_str(), kOriginals, kOriginals + kTwiceCopied, kSameSizePairs);
  return 0;
}

json ask(const std::string& socketPath, const json& request) {
  corvane::platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      !corvane::platform::sendAll(fd.get(), request.dump()) || ::shutdown(fd.get(), SHUT_WR) != 0) {
    std::perror("request");
    std::exit(1);
  }
  std::string reply;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::exit(1);
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  auto parsed = json::parse(reply);
  if (!parsed.contains("success")) {
    std::fprintf(stderr, "refused: %s\n", reply.c_str());
    std::exit(1);
  }
  return parsed["success"];
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The paths of every group with at least two members, in group order.
template <class Key>
std::vector<std::string> inGroups(const std::map<Key, std::vector<std::string>>& groups) {
  std::vector<std::string> paths;
  for (const auto& [key, members] : groups)
    if (members.size() > 1) paths.insert(paths.end(), members.begin(), members.end());
  return paths;
}

int pipeline(const std::string& socketPath) {
  const auto start = Clock::now();
  const json discovery = ask(socketPath, {{"command", "scanDuplicateCandidates"}})["duplicateDiscovery"];
  const double discovered = since(start);

  std::map<std::int64_t, std::vector<std::string>> bySize;
  for (const auto& file : discovery["files"]) bySize[file["size"].get<std::int64_t>()].push_back(file["path"]);
  const auto sameSize = inGroups(bySize);
  const json sampled = ask(socketPath, {{"command", "hashDuplicateCandidates"}, {"paths", sameSize}, {"sample", true}})
                           ["duplicateDigests"];
  const double sampledAt = since(start);

  std::map<std::pair<std::int64_t, std::string>, std::vector<std::string>> bySample;
  for (const auto& [path, digest] : sampled.items())
    bySample[{digest["stamp"]["size"].get<std::int64_t>(), digest["hash"]}].push_back(path);
  const auto matches = inGroups(bySample);
  const json full = ask(socketPath, {{"command", "hashDuplicateCandidates"}, {"paths", matches}})["duplicateDigests"];
  const double fullAt = since(start);

  std::map<std::string, std::vector<std::string>> byHash;
  for (const auto& [path, digest] : full.items()) byHash[digest["hash"]].push_back(path);
  std::size_t sets = 0, copies = 0;
  for (const auto& [hash, members] : byHash)
    if (members.size() > 1) ++sets, copies += members.size() - 1;

  std::printf("files %zu, same size %zu, sampled matches %zu, duplicate sets %zu, copies %zu\n",
              discovery["files"].size(), sameSize.size(), matches.size(), sets, copies);
  std::printf("discovery %.3f s, sampled digests %.3f s, full digests %.3f s, total %.3f s\n", discovered,
              sampledAt - discovered, fullAt - sampledAt, fullAt);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "generate") return generate(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "pipeline") return pipeline(argv[2]);
  std::fprintf(stderr, "usage: %s generate FOLDER | pipeline SOCKET\n", argv[0]);
  return 2;
}
