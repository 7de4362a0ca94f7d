// The duplicate-file pipeline through the helper's socket, as the main
// application runs it: discovery, grouping by size, sampled digests of the
// same-size files, full digests of the sampled matches, grouping by digest;
// then a verified dry run ("validateOnly") of the cleanup plans it found.
//
//   corvane_bench_duplicates generate FOLDER [--real] [--files N]
//                                              builds FOLDER/home (N files)
//   corvane_bench_duplicates pipeline SOCKET [LISTS]
//                                              runs the pipeline, prints times;
//                                              with LISTS, writes there the
//                                              files it fully hashed and the
//                                              files its dry run reads, one
//                                              path a line, for the peers
//   corvane_bench_duplicates siblings HOME N   N copies of one file, each in a
//                                              folder of its own, side by side
//   corvane_bench_duplicates cleanup SOCKET HOME N
//                                              one verified cleanup of them
//
// By default the files are 1 to 16 MiB long but sparse: each holds a few
// blocks of reproducible bytes (at the start, in the middle and at the end,
// where the sampled digests look) and reads as zeros elsewhere, so the tree
// of 20,000 files takes about 250 MB of disk. With --real every byte is
// written (1 MiB to 1.25 MiB each, about 1.1 GB per 1,000 files). About
// 20 % of the files are copies of another file, and 5 % more come in pairs
// of the same size that are not copies (half of them differ only outside
// the sampled ranges).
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
constexpr int kFilesPerBox = 100;
constexpr int kDefaultFiles = 20'000;

// What a file holds: its length and the seeds of its data blocks.
struct Content {
  std::int64_t size = 0;
  std::uint32_t start = 0, middle = 0, end = 0;
  std::uint32_t extra = 0;  // a block outside the sampled ranges; 0: none
};

void fill(std::string& bytes, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
}

void writeAt(int fd, const std::string& bytes, std::int64_t offset) {
  if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) std::abort();
}

void writeBlock(int fd, std::int64_t offset, std::uint32_t seed) {
  std::string bytes(kBlock, '\0');
  fill(bytes, seed);
  writeAt(fd, bytes, offset);
}

void writeContent(const std::string& path, const Content& content, bool real) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, content.size) != 0) std::abort();
  if (real) {
    // Every byte written: the body from the content's own seed, the
    // sampled blocks and the extra one on top, as in the sparse files.
    std::string body(static_cast<std::size_t>(content.size), '\0');
    fill(body, content.start ^ 0x9e3779b9u);
    writeAt(fd, body, 0);
  }
  writeBlock(fd, 0, content.start);
  writeBlock(fd, content.size / 2 - 32'768, content.middle);
  writeBlock(fd, content.size - kBlock, content.end);
  if (content.extra) writeBlock(fd, 200'000, content.extra);
  ::close(fd);
}

int generate(const std::string& folder, bool real, int count) {
  std::mt19937_64 random(20'240'501);
  std::uint32_t nextSeed = 1;
  // Real files stay just above the smallest listed size, to keep the tree
  // within a disk and a page cache.
  const std::int64_t spread = real ? kMiB / 4 : 15 * kMiB;
  auto fresh = [&] {
    const auto size = static_cast<std::int64_t>(kMiB + random() % static_cast<std::uint64_t>(spread + 1));
    return Content{size, nextSeed++, nextSeed++, nextSeed++, 0};
  };
  const int originals = count * 3 / 20, twiceCopied = count / 20, sameSizePairs = count / 40;
  std::vector<Content> files;
  for (int i = 0; i < originals; ++i) {
    const Content original = fresh();
    files.insert(files.end(), i < twiceCopied ? 3 : 2, original);
  }
  for (int i = 0; i < sameSizePairs; ++i) {
    Content a = fresh(), b = fresh();
    b.size = a.size;
    if (i % 2 == 1) {  // the same samples, different bytes in between
      b.start = a.start, b.middle = a.middle, b.end = a.end;
      a.extra = nextSeed++, b.extra = nextSeed++;
    }
    // Real bodies come from the start seed: pairs that share it differ in
    // the extra block only.
    files.push_back(a);
    files.push_back(b);
  }
  while (files.size() < static_cast<std::size_t>(count)) files.push_back(fresh());
  std::shuffle(files.begin(), files.end(), random);

  const std::string home = folder + "/home";
  for (std::size_t next = 0; next < files.size(); ++next) {
    char box[64];
    const std::size_t boxNumber = next / kFilesPerBox;
    std::snprintf(box, sizeof box, "/Set%02zu/Box%02zu", boxNumber / 10, boxNumber % 10);
    if (next % kFilesPerBox == 0) fs::create_directories(home + box);
    writeContent(home + box + "/file" + std::to_string(next % kFilesPerBox) + ".bin", files[next], real);
  }
  std::printf("%zu %s files in %s: %d copied files with %d copies, %d same-size pairs that are not copies\n",
              files.size(), real ? "real" : "sparse", home.c_str(), originals, originals + twiceCopied,
              sameSizePairs);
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

// One path a line, in order.
void writeList(const std::string& file, const std::vector<std::string>& paths) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) std::abort();
  for (const auto& path : paths) std::fprintf(out, "%s\n", path.c_str());
  if (std::fclose(out) != 0) std::abort();
}

int pipeline(const std::string& socketPath, const std::string& lists) {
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

  // The cleanup the client would ask for, verified without moving anything:
  // the first file of each set kept, the others to go, 128 plans a request.
  std::vector<json> plans;
  std::vector<std::string> dryRunFiles;  // each file once, as the dry run reads them
  for (const auto& [hash, members] : byHash) {
    if (members.size() < 2) continue;
    dryRunFiles.insert(dryRunFiles.end(), members.begin(), members.end());
    json plan{{"hash", hash}, {"keep", {{"path", members[0]}, {"stamp", full[members[0]]["stamp"]}}}};
    plan["remove"] = json::array();
    for (std::size_t i = 1; i < members.size(); ++i)
      plan["remove"].push_back({{"path", members[i]}, {"stamp", full[members[i]]["stamp"]}});
    plans.push_back(std::move(plan));
  }
  if (!lists.empty()) {
    writeList(lists + "/full-digests.txt", matches);
    writeList(lists + "/validated.txt", dryRunFiles);
  }
  const auto validating = Clock::now();
  std::size_t refused = 0;
  for (std::size_t at = 0; at < plans.size(); at += 128) {
    const json batch(std::vector<json>(plans.begin() + static_cast<std::ptrdiff_t>(at),
                                       plans.begin() + static_cast<std::ptrdiff_t>(std::min(at + 128, plans.size()))));
    const json result = ask(socketPath, {{"command", "trashVerifiedDuplicates"}, {"plans", batch}, {"validateOnly", true}})
                            ["duplicateCleanup"];
    refused += result["refusedPaths"].size();
  }
  const double validated = since(validating);
  std::printf("validate-only %.3f s over %zu plans (%zu paths refused) = %.2f x the digests (sampled and full)\n",
              validated, plans.size(), refused, validated / (fullAt - discovered));
  return refused == 0 ? 0 : 1;
}

// N sparse copies of one 1 MiB file, each alone in a folder, all the
// folders side by side in HOME/Siblings; the file kept is HOME/Kept/keep.bin.
int siblings(const std::string& home, int count) {
  const Content content{kMiB, 7, 8, 9, 0};
  fs::create_directories(home + "/Kept");
  writeContent(home + "/Kept/keep.bin", content, false);
  for (int i = 0; i < count; ++i) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/Siblings/d%05d", i);
    fs::create_directories(home + folder);
    writeContent(home + folder + "/copy.bin", content, false);
  }
  return 0;
}

// One verified cleanup of what siblings made: every copy moved to the Trash.
int cleanup(const std::string& socketPath, const std::string& home, int count) {
  std::vector<std::string> paths{home + "/Kept/keep.bin"};
  for (int i = 0; i < count; ++i) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/Siblings/d%05d", i);
    paths.push_back(home + folder + "/copy.bin");
  }
  const json digests = ask(socketPath, {{"command", "hashDuplicateCandidates"}, {"paths", paths}})["duplicateDigests"];
  if (digests.size() != paths.size()) {
    std::fprintf(stderr, "only %zu of %zu files have digests\n", digests.size(), paths.size());
    return 1;
  }
  json plan{{"hash", digests[paths[0]]["hash"]}, {"keep", {{"path", paths[0]}, {"stamp", digests[paths[0]]["stamp"]}}}};
  plan["remove"] = json::array();
  for (std::size_t i = 1; i < paths.size(); ++i)
    plan["remove"].push_back({{"path", paths[i]}, {"stamp", digests[paths[i]]["stamp"]}});
  const auto start = Clock::now();
  const json result = ask(socketPath, {{"command", "trashVerifiedDuplicates"}, {"plans", json::array({plan})}})
                          ["duplicateCleanup"];
  const double seconds = since(start);
  std::printf("one verified cleanup of %d copies in %d sibling folders: %.3f s (%.2f ms a copy), %zu moved, %zu refused\n",
              count, count, seconds, seconds * 1000 / count, result["deletedPaths"].size(),
              result["refusedPaths"].size());
  return result["refusedPaths"].empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "generate") {
    bool real = false;
    int count = kDefaultFiles;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--real") real = true;
      else if (args[i] == "--files" && i + 1 < args.size()) count = std::atoi(args[++i].c_str());
    }
    return generate(args[1], real, std::max(count, 100));
  }
  if ((args.size() == 2 || args.size() == 3) && args[0] == "pipeline")
    return pipeline(args[1], args.size() == 3 ? args[2] : "");
  if (args.size() == 3 && args[0] == "siblings") return siblings(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 4 && args[0] == "cleanup") return cleanup(args[1], args[2], std::atoi(args[3].c_str()));
  std::fprintf(stderr,
               "usage: %s generate FOLDER [--real] [--files N] | pipeline SOCKET [LISTS] | siblings HOME N | "
               "cleanup SOCKET HOME N\n",
               argv[0]);
  return 2;
}
