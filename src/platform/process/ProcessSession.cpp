#include "platform/process/ProcessSession.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace corvane::platform {

namespace {

// The session a process belongs to (the sixth field of its stat line, after
// the command name in parentheses); none when it cannot be read or the
// process has ended and only waits to be reaped. The line is bounded: the
// name is at most 16 bytes, the numbers a few hundred.
std::optional<pid_t> sessionOf(const std::string& procFolder) {
  std::ifstream stat(procFolder + "/stat");
  std::string line(4096, '\0');
  stat.read(line.data(), static_cast<std::streamsize>(line.size()));
  line.resize(static_cast<std::size_t>(stat.gcount()));
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  long parent = 0, group = 0, session = 0;
  if (!(rest >> state >> parent >> group >> session) || state == 'Z' || state == 'X') return std::nullopt;
  return static_cast<pid_t>(session);
}

}  // namespace

void leadNewSession() { ::setsid(); }

bool sessionHasUserProcesses(pid_t session, const std::string& procRoot) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir(procRoot.c_str()), ::closedir);
  if (!proc) return false;
  const uid_t uid = ::getuid();
  while (const dirent* entry = ::readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string base = procRoot + "/" + entry->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (sessionOf(base) == session) return true;
  }
  return false;
}

}  // namespace corvane::platform
