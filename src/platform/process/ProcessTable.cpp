/*
 * Answers questions about running processes by parsing the small text files and links the kernel
 * keeps for each process id. Lookups for one process build their path with a shared helper, read
 * afresh on each call and report an unreadable file as an empty result, so a process that ends
 * midway looks like one that cannot be read. Tick length and page size are fetched once, in the
 * constructor, and scale the raw figures to nanoseconds and bytes. Signals go through a pidfd
 * where the kernel offers one.
 */
#include "platform/process/ProcessTable.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include "platform/walk/DirectoryStream.h"
#include "platform/process/Pidfd.h"
#include "platform/data/Unicode.h"
#include "platform/fs/RegularFile.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// The header spells these numbers out without including signal.h; the build stops here if the
// platform's own differ.
static_assert(process_signal::terminate == SIGTERM && process_signal::kill == SIGKILL);

namespace {

// The comm field holds at most 15 bytes; names are reported up to 16.
constexpr std::size_t kCommLength = 15;
constexpr std::size_t kNameLength = 16;

// A small kernel file, read to its end or to 64 KiB.
std::optional<std::string> readSmallFile(const std::string& path) { return readKernelFile(path, 64 * 1024); }

// Reads the digits at the front and ignores what follows, so "1234 kB" gives 1234. A leading
// blank, no digits or a value beyond 64 bits gives none, so callers skip blanks first.
std::optional<std::uint64_t> unsignedNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The fields of /proc/<pid>/stat after the name, numbered as proc(5) does
// (the state is field 3). The name may hold spaces and ')', so the fields
// start after the last ')'.
std::vector<std::string_view> statFields(std::string_view text) {
  std::vector<std::string_view> fields;
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return fields;
  // Three empty entries stand in for fields 0 to 2, so that indexes match the numbering: in "7 (a
  // b) S 1" the state "S" lands at 3 and "1" at 4. The views point into the caller's text, which
  // must outlive them.
  fields.resize(3);
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return fields;
}

// The value of a "Key:\tvalue..." line of /proc/<pid>/status.
std::optional<std::string_view> statusValue(std::string_view status, std::string_view key) {
  size_t at = 0;
  while (at < status.size()) {
    const size_t end = std::min(status.find('\n', at), status.size());
    const std::string_view line = status.substr(at, end - at);
    // The colon must follow the key directly, so a longer key with the same start does not match.
    // The returned view still begins with the tab.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
      return line.substr(key.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

// The number of "  1234 kB".
std::optional<std::uint64_t> kilobytes(std::string_view value) {
  const size_t start = value.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  return unsignedNumber(value.substr(start));
}

}  // namespace

ProcProcessTable::ProcProcessTable(std::string procRoot) : procRoot_(std::move(procRoot)) {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // At 100 ticks a second one tick is 10,000,000 ns, which is also the fallback.
  nanosecondsPerTick_ = ticks > 0 ? 1'000'000'000ULL / static_cast<std::uint64_t>(ticks) : 10'000'000ULL;
  const long page = ::sysconf(_SC_PAGESIZE);
  pageSize_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::string ProcProcessTable::file(pid_t pid, const char* name) const {
  return procRoot_ + "/" + std::to_string(pid) + "/" + name;
}

std::optional<std::vector<pid_t>> ProcProcessTable::processIdentifiers() const {
  UniqueFd root(::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::nullopt;
  std::vector<pid_t> pids;
  DirectoryStream entries(std::move(root));
  while (auto entry = entries.next()) {
    const std::string& name = entry->name;
    pid_t pid = 0;
    // The whole name must be a positive number that fits pid_t: "123" passes, while "self", "12a"
    // and "0" are skipped.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  return pids;
}

std::optional<TaskInfo> ProcProcessTable::taskInfo(pid_t pid) const {
  const auto text = readSmallFile(file(pid, "stat"));
  if (!text) return std::nullopt;
  const auto fields = statFields(*text);
  // Index 24 is the highest one read below, so a shorter line is refused before any access.
  if (fields.size() <= 24) return std::nullopt;
  const auto user = unsignedNumber(fields[14]);
  const auto system = unsignedNumber(fields[15]);
  const auto rss = unsignedNumber(fields[24]);
  if (!user || !system || !rss) return std::nullopt;
  // The resident figure counts pages and the times count ticks: 250 ticks of 10,000,000 ns are 2.5
  // seconds.
  return TaskInfo{*rss * pageSize_, *user * nanosecondsPerTick_, *system * nanosecondsPerTick_};
}

std::string ProcProcessTable::name(pid_t pid) const {
  auto comm = readSmallFile(file(pid, "comm"));
  if (!comm) return "";
  // With the newline left on, a 15-byte name would count 16 and miss the test below.
  if (!comm->empty() && comm->back() == '\n') comm->pop_back();
  // A 15-byte name may be the cut-off start of the executable's name; the
  // executable then gives the name to 16 bytes, as other systems report it.
  if (comm->size() == kCommLength) {
    const std::string executable = path(pid, 4096);
    const std::string base = executable.substr(executable.rfind('/') + 1);
    // The executable's name must extend the short one, so a process that goes by another name
    // keeps it. "abcdefghijklmno" run from "/x/abcdefghijklmnopqr" becomes "abcdefghijklmnop". An
    // unreadable path gives an empty base, which fails the length test.
    if (base.size() > kCommLength && base.starts_with(*comm)) *comm = base.substr(0, kNameLength);
  }
  return repairUtf8(*comm);
}

std::string ProcProcessTable::path(pid_t pid, std::size_t bufferSize) const {
  if (bufferSize < 2) return "";
  std::string target(bufferSize, '\0');
  // readlink adds no zero byte and cuts silently, so the length is the one sign of a full buffer:
  // with 4096 bytes, at most 4095 are accepted.
  const ssize_t length = ::readlink(file(pid, "exe").c_str(), target.data(), target.size());
  // A path that fills the buffer has no room for its zero byte: it may be cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= bufferSize) return "";
  target.resize(static_cast<std::size_t>(length));
  return repairUtf8(target);
}

std::optional<uid_t> ProcProcessTable::effectiveUid(pid_t pid) const {
  const auto status = readSmallFile(file(pid, "status"));
  if (!status) return std::nullopt;
  // "Uid:\treal\teffective\tsaved\tfilesystem"
  const auto value = statusValue(*status, "Uid");
  if (!value) return std::nullopt;
  std::string_view rest = *value;
  // The first round steps over the real id, the second stops where the effective one starts:
  // "\t1000\t0\t0\t0" leaves "0\t0\t0", which reads as 0.
  for (int field = 0; field < 2; ++field) {
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    if (field == 1) break;
    rest.remove_prefix(std::min(rest.find_first_of(" \t"), rest.size()));
  }
  const auto uid = unsignedNumber(rest);
  // Checked before the cast, which would otherwise fold a larger number into some other user's id.
  if (!uid || *uid > static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

std::optional<std::int64_t> ProcProcessTable::physicalFootprint(pid_t pid) const {
  const auto status = readSmallFile(file(pid, "status"));
  if (!status) return std::nullopt;
  // Kernel threads have neither line: they hold no user memory.
  std::int64_t bytes = 0;
  // A missing line adds nothing: 2048 kB resident and 512 kB swapped give 2,621,440 bytes, and a
  // file with neither line gives 0.
  for (const char* key : {"RssAnon", "VmSwap"}) {
    const auto value = statusValue(*status, key);
    const auto amount = value ? kilobytes(*value) : std::nullopt;
    if (!amount) continue;
    // Figures no machine can hold make the file unreadable.
    constexpr auto kMaxKilobytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1024);
    // The first test keeps the product with 1024 in range; the second catches two valid amounts
    // whose sum is too large.
    if (*amount > kMaxKilobytes || __builtin_add_overflow(bytes, static_cast<std::int64_t>(*amount * 1024), &bytes))
      return std::nullopt;
  }
  return bytes;
}

bool ProcProcessTable::sendSignal(pid_t pid, int signal) const {
  // The pidfd stays tied to this process: if it ends now and its id is reused, the signal does not
  // reach the newcomer.
  UniqueFd pidfd(openPidfd(pid));
  // Just ENOSYS, a kernel without pidfds, falls back to the plain id; another error, such as a
  // process already gone, counts as not delivered.
  if (!pidfd) return errno == ENOSYS && ::kill(pid, signal) == 0;
  return signalPidfd(pidfd.get(), signal) == 0;
}

unsigned ProcProcessTable::processorCount() const {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

pid_t ownProcessId() { return ::getpid(); }

ProcessTable& systemProcessTable() {
  static ProcProcessTable table;
  return table;
}

}  // namespace corvane::platform
