/*
 * Runs a program to its end and returns its output and how it ended. The request is checked first,
 * then pipes and child settings are prepared, the child is spawned, and one poll loop watches both
 * pipes and a pidfd while it enforces the time limit. The child is reaped last, so its id stays
 * reserved for as long as signals may be sent. Failures before the loop come back as errors; a
 * timeout is part of the result instead.
 */
#include "platform/process/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include "platform/process/Pidfd.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/fs/SystemPath.h"
#include "platform/fs/UniqueFd.h"

extern char** environ;

namespace corvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<Pipe> makePipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is made, so a child started by another thread at that moment
  // does not carry a write end through exec and hold the stream open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same actions twice.
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // The cast above drops the fraction, so one is added to avoid waking early: 250.4 ms left gives
  // 251. The cap keeps the value within int; a longer wait is split up, as the caller computes the
  // time again each round.
  return static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
}

Clock::time_point deadlineAfter(std::chrono::duration<double> span) {
  // The bounds keep the conversion to clock ticks from overflowing, and a negative span means now.
  // The argument order matters for NaN: both comparisons are false, which leaves 0.0.
  const double seconds = std::max(0.0, std::min(span.count(), 10.0 * 365 * 24 * 3600));
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Appends what the pipe holds now; true means more may come. The descriptor must be non-blocking,
// or the last read would wait and the caller's time limit would go unchecked.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;  // still open
    return false;  // end of stream or a read failure
  }
}

}  // namespace

Status checkStartable(const std::string& executable) {
  if (executable.empty() || executable.front() != '/') return fileReadError(ENOENT, executable);
  struct stat status {};
  if (const int error = statPath(executable, status, FollowLinks::yes)) return fileReadError(error, executable);
  // What exec refuses: anything but a regular file we may execute.
  if (!S_ISREG(status.st_mode)) return fileReadError(EACCES, executable);
  // AT_EACCESS tests the effective user and group, as exec does, rather than the real ones.
  if (::faccessat(AT_FDCWD, executable.c_str(), X_OK, AT_EACCESS) != 0) return fileReadError(errno, executable);
  return {};
}

Result<SubprocessResult> runSubprocess(const SubprocessRequest& request) {
  if (auto startable = checkStartable(request.executable); !startable) return std::move(startable).error();
  // The arguments are C strings too: one cut at a NUL byte would say less
  // than the child was asked to do.
  for (const auto& argument : request.arguments)
    if (const int error = pathTextError(argument)) return fileReadError(error, request.executable);

  std::optional<Pipe> out, err;
  if (request.captureStandardOutput && !(out = makePipe())) return posixError(errno);
  if (request.captureStandardError && !(err = makePipe())) return posixError(errno);

  // The child performs these actions in the order they are added. Closing from 3 upward has to
  // come last, since it also closes the pipe ends that are duplicated before it.
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (out)
    ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), 1);
  else
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  if (err)
    ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), 2);
  else
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  // Whatever else this process has open stays out of the child.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // Blocked and ignored signals survive exec. Without this reset a child could inherit a blocked
  // SIGTERM, and the time limit's first signal would have no effect.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers borrow the request's strings, which outlive the spawn call. "/usr/bin/du" with
  // the argument "-s" becomes "/usr/bin/du", "-s", null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.executable.c_str()));
  for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, request.executable.c_str(), actions.get(), &attributes,
                                    argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number rather than leaving it in errno.
  if (spawned != 0) return fileReadError(spawned, request.executable);
  // Our copies of the write ends must go, or the pipes would never report end of stream and the
  // loop below would not finish.
  if (out) out->write.reset();
  if (err) err->write.reset();

  // Our own unreaped child: its id cannot be recycled before we wait.
  UniqueFd pidfd(openPidfd(pid));
  if (!pidfd) {
    // Saved first, because kill and waitpid may overwrite errno. A child that cannot be watched is
    // ended and reaped rather than left running.
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return posixError(error);
  }

  SubprocessResult result;
  constexpr auto kNever = Clock::time_point::max();
  const Clock::time_point deadline = request.timeLimit ? deadlineAfter(*request.timeLimit) : kNever;
  Clock::time_point killAt = kNever;
  bool exited = false;

  auto setNonBlocking = [](const std::optional<Pipe>& pipe) {
    // This affects our read end alone; the child's write end still blocks as programs expect.
    if (pipe) ::fcntl(pipe->read.get(), F_SETFL, O_NONBLOCK);
  };
  setNonBlocking(out);
  setNonBlocking(err);
  bool outOpen = out.has_value(), errOpen = err.has_value();

  while (outOpen || errOpen || !exited) {
    // After the child ended, its output is read to the end; a descendant
    // that keeps a pipe open is cut off once the time limit has passed.
    if (exited && deadline != kNever && Clock::now() >= deadline) break;
    pollfd fds[3];
    nfds_t count = 0;
    // Finished sources are left out, since a closed pipe would wake poll at once in every round.
    if (outOpen) fds[count++] = {out->read.get(), POLLIN, 0};
    if (errOpen) fds[count++] = {err->read.get(), POLLIN, 0};
    if (!exited) fds[count++] = {pidfd.get(), POLLIN, 0};
    // After SIGTERM the next event is the kill time. Once SIGKILL is sent that is kNever, and poll
    // waits without a timeout.
    const Clock::time_point wake = result.timedOut ? killAt : deadline;
    const int timeout = wake == kNever ? -1 : millisecondsUntil(wake);
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) break;
    if (outOpen && !drain(out->read.get(), result.standardOutput)) outOpen = false;
    if (errOpen && !drain(err->read.get(), result.standardError)) errOpen = false;
    if (!exited) {
      // The child's place in the array shifts with the open pipes, so it is asked about
      // separately, without waiting. Output written just before it ended is read in the next
      // round.
      pollfd probe{pidfd.get(), POLLIN, 0};
      if (::poll(&probe, 1, 0) > 0) exited = true;
    }
    // A child that has ended is neither signalled nor marked as timed out, even if the limit
    // passed in this same round.
    if (exited) continue;
    const auto now = Clock::now();
    // With a limit of 10 s and a grace of 5 s, SIGTERM goes out at about 10 s and SIGKILL at about
    // 15 s.
    if (!result.timedOut && now >= deadline) {
      result.timedOut = true;
      signalPidfd(pidfd.get(), SIGTERM);
      killAt = deadlineAfter(request.killGrace);
    } else if (result.timedOut && killAt != kNever && now >= killAt) {
      signalPidfd(pidfd.get(), SIGKILL);
      killAt = kNever;
    }
  }

  siginfo_t info{};
  // Reaps the child, and waits for it if the loop was left early.
  while (::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED) != 0 && errno == EINTR) {
  }
  if (info.si_code == CLD_EXITED) {
    result.status = info.si_status;
  } else {
    // Here si_status holds a signal number: a child ended by SIGKILL gives 9 with the flag set,
    // while exit code 9 gives 9 without it.
    result.status = info.si_status;
    result.endedBySignal = true;
  }
  return result;
}

}  // namespace corvane::platform
