#include "platform/ipc/PeerRecheck.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {
namespace {

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool isAlive(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

// The inode of the socket at the other end of a connected local socket, as
// the kernel's socket diagnostics report it; none when they cannot.
std::optional<ino_t> peerSocketInode(int connectionFd) {
  struct stat own {};
  if (::fstat(connectionFd, &own) != 0) return std::nullopt;
  // One diagnostics socket per thread, kept: the check runs for every request.
  thread_local UniqueFd diag(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return std::nullopt;

  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = static_cast<__u32>(own.st_ino);
  message.request.udiag_show = UDIAG_SHOW_PEER;
  message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(diag.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    auto length = static_cast<unsigned>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error or the end
      const auto* reply = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      if (reply->udiag_ino != own.st_ino) continue;
      auto attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *reply));
      for (auto* attribute = reinterpret_cast<const rtattr*>(reply + 1); RTA_OK(attribute, attributesLength);
           attribute = RTA_NEXT(attribute, attributesLength)) {
        if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(__u32)) {
          __u32 peer = 0;
          std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
          return peer;
        }
      }
      return std::nullopt;
    }
  }
}

std::vector<pid_t> numbersIn(const std::string& text) {
  std::vector<pid_t> numbers;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    pid_t number = 0;
    const auto [next, error] = std::from_chars(at, end, number);
    if (error == std::errc() && next != at) {
      numbers.push_back(number);
      at = next;
    } else {
      ++at;
    }
  }
  return numbers;
}

// Reads a small file below a folder descriptor; none when it cannot. The
// kernel's generated files fill every read as far as they go: a record that
// does not fit in what is left of its page ends a read early, so only a
// read that leaves room for any record (their lines are far shorter than
// kRecordRoom) was the last.
constexpr std::size_t kRecordRoom = 256;

std::optional<std::string> readSmallAt(int folder, const char* path) {
  UniqueFd fd(::openat(folder, path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) return std::nullopt;
    if (static_cast<std::size_t>(n) + kRecordRoom <= sizeof buffer) return text;
  }
}

// The kernel's last handed-out id (ns_last_pid below the root). Below the
// real /proc the file is read through a descriptor kept open, as it is read
// for every request.
std::optional<std::string> lastPidText(const std::string& procRoot) {
  if (procRoot != "/proc") return readSmallAt(AT_FDCWD, (procRoot + "/sys/kernel/ns_last_pid").c_str());
  static const int file = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  char text[32];
  const ssize_t n = ::pread(file, text, sizeof text, 0);
  if (n <= 0) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(n));
}

// Calls visit with each name in an opened folder but "." and "..".
template <class Visit>
void forEachName(int folder, Visit visit) {
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct linux_dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] != '.') visit(entry->d_name);
    }
  }
}

// The process's descendants, the process itself first. Of the process only
// the main thread's children are read: an exec ends every other thread and
// gives their children to the one that remains, so whatever a program forked
// before it exec'd the main application is found there, and what the main
// application's own threads fork is its own doing. Of every descendant all
// threads are read (children belong to the thread that forked them).
std::vector<pid_t> processAndDescendants(const std::string& procRoot, pid_t root) {
  std::vector<pid_t> found{root};
  const auto addChildren = [&](int folder, const char* thread) {
    const std::string children = std::string(thread) + "/children";
    if (const auto text = readSmallAt(folder, children.c_str()))
      for (const pid_t child : numbersIn(*text)) found.push_back(child);
  };
  for (std::size_t next = 0; next < found.size() && found.size() < 4096; ++next) {
    const std::string tasksPath = procRoot + "/" + std::to_string(found[next]) + "/task";
    if (next == 0) {
      addChildren(AT_FDCWD, (tasksPath + "/" + std::to_string(root)).c_str());
      continue;
    }
    UniqueFd tasks(::open(tasksPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks) continue;
    forEachName(tasks.get(), [&](const char* thread) { addChildren(tasks.get(), thread); });
  }
  return found;
}

// Whether the process holds a descriptor of the socket; none when its
// descriptors cannot be listed (the errno in *error).
std::optional<bool> holdsSocket(const std::string& procRoot, pid_t pid, const std::string& link, int* error = nullptr) {
  const std::string folder = procRoot + "/" + std::to_string(pid) + "/fd";
  UniqueFd fds(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds) {
    if (error != nullptr) *error = errno;
    return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;  // ENOENT: it just ended
  }
  bool holds = false;
  char target[64];
  forEachName(fds.get(), [&](const char* fd) {
    if (holds) return;
    const ssize_t n = ::readlinkat(fds.get(), fd, target, sizeof target);
    holds = n == static_cast<ssize_t>(link.size()) && std::memcmp(target, link.data(), link.size()) == 0;
  });
  return holds;
}

// The number after "<key>:" in a /proc status text; none without one.
std::optional<long> statusNumber(const std::string& status, std::string_view key) {
  const std::string line = "\n" + std::string(key) + ":";
  const auto at = status.find(line);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = status.data() + at + line.size();
  const char* end = status.data() + status.size();
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  long value = 0;
  const auto [next, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || next == begin) return std::nullopt;
  return value;
}

// The ids handed out after `after` that name a process or thread now, in
// the order handed out; none when the kernel's last id cannot be read.
// Ids are handed out in rising order until they wrap around at the limit;
// a wide or wrapped range is taken from the process list instead.
std::optional<std::vector<pid_t>> idsHandedOutSince(const std::string& procRoot, pid_t after) {
  const auto text = lastPidText(procRoot);
  if (!text) return std::nullopt;
  const auto numbers = numbersIn(*text);
  if (numbers.empty()) return std::nullopt;
  const pid_t last = numbers.front();
  std::vector<pid_t> ids;
  constexpr pid_t kWidestRangeProbed = 1024;
  if (last >= after && last - after <= kWidestRangeProbed) {
    for (pid_t id = after + 1; id <= last; ++id) ids.push_back(id);
    return ids;
  }
  UniqueFd processes(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processes) return std::nullopt;
  const bool wrapped = last < after;
  forEachName(processes.get(), [&](const char* name) {
    pid_t id = 0;
    const char* end = name + std::strlen(name);
    const auto [next, error] = std::from_chars(name, end, id);
    if (error != std::errc() || next != end) return;
    if (wrapped ? (id > after || id <= last) : (id > after && id <= last)) ids.push_back(id);
  });
  return ids;
}

// Whether the process (or thread) with the id, started after the accept,
// is seen to hold the connection. Threads of the admitted process do not
// count: they share its descriptors. A process whose descriptors cannot be
// read is passed over: processes of the user that hide them (agents that
// are not dumpable, programs that changed their credentials) start all the
// time, and refusing for each of them would refuse the main application
// at random.
bool holdsAsNewProcess(const std::string& procRoot, pid_t id, const PeerToken& peer, const std::string& link) {
  const std::string peerTasks = procRoot + "/" + std::to_string(peer.pid) + "/task/";
  struct stat ignored {};
  if (::stat((peerTasks + std::to_string(id)).c_str(), &ignored) == 0) return false;
  const auto holds = holdsSocket(procRoot, id, link);
  if (!holds || !*holds) return false;
  // A thread the admitted process started after the test above.
  if (const auto text = readSmallAt(AT_FDCWD, (procRoot + "/" + std::to_string(id) + "/status").c_str())) {
    if (statusNumber(*text, "Tgid") == std::optional<long>(peer.pid)) return false;
  }
  return true;
}

}  // namespace

PeerRecheck recheckPeer(int connectionFd, const PeerToken& peer, const ExecutableIdentity& executable,
                        const std::string& procRoot) {
  if (!peer.pidfd) return PeerRecheck::ProcessGone;
  struct stat running {};
  const bool stated = ::stat((procRoot + "/" + std::to_string(peer.pid) + "/exe").c_str(), &running) == 0;
  // Only while the pidfd's process lives does its pid name it.
  if (!isAlive(*peer.pidfd)) return PeerRecheck::ProcessGone;
  if (!stated || running.st_dev != executable.device || running.st_ino != executable.inode)
    return PeerRecheck::ExecutableChanged;

  // The holders looked for: the process's descendants, and every process
  // started after the accept, which finds a child that left the family
  // (its parent ended) after the connection was accepted. Most clients
  // have no children and no process starts meanwhile; then nothing more
  // is read.
  const auto family = processAndDescendants(procRoot, peer.pid);
  std::vector<pid_t> started;
  if (peer.lastPidAtRead >= 0) {
    auto ids = idsHandedOutSince(procRoot, peer.lastPidAtRead);
    if (!ids) return PeerRecheck::Unreadable;
    // Ids that name nothing now are passed over here, before the socket
    // diagnostics are asked.
    for (const pid_t id : *ids) {
      struct stat ignored {};
      if (::stat((procRoot + "/" + std::to_string(id)).c_str(), &ignored) == 0) started.push_back(id);
    }
  }
  if (family.size() == 1 && started.empty()) return PeerRecheck::Unchanged;
  const auto peerSocket = peerSocketInode(connectionFd);
  if (!peerSocket) return PeerRecheck::Unchanged;
  const std::string link = "socket:[" + std::to_string(*peerSocket) + "]";
  for (std::size_t i = 1; i < family.size(); ++i) {
    const auto holds = holdsSocket(procRoot, family[i], link);
    if (!holds) return PeerRecheck::Unreadable;
    if (*holds) return PeerRecheck::HeldByAnother;
  }
  for (const pid_t id : started) {
    if (id != peer.pid && holdsAsNewProcess(procRoot, id, peer, link)) return PeerRecheck::HeldByAnother;
  }
  if (!isAlive(*peer.pidfd)) return PeerRecheck::ProcessGone;
  return PeerRecheck::Unchanged;
}

}  // namespace corvane::platform
