/*
 * Starts child programs with posix_spawn and collects what they write through pipes. runProgram
 * reads both outputs to their ends and only then reaps the child. BackgroundProcess discards
 * stdout and leaves stderr to a reader thread, which shares the lines and the exited_ flag with
 * waiting callers under one mutex. pid_ is outside that mutex and becomes -1 once the child is
 * reaped, so the calls that wait or signal belong on one thread.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace corvane::testing {

namespace {

// Owns the strings and the null-ended pointer array that exec needs. The pointers lead into
// storage, so a copy of the object would still point at the strings of the original.
struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit Argv(std::vector<std::string> items) : storage(std::move(items)) {
    for (auto& item : storage) pointers.push_back(item.data());
    pointers.push_back(nullptr);
  }
  char* const* get() { return pointers.data(); }
};

pid_t spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::string& stdinPath, int outFd,
            int errFd) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  Argv argv(all);
  Argv envp(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(),
                                   O_RDONLY, 0);
  // dup2 clears close-on-exec on the new descriptor, while the pipe ends themselves are O_CLOEXEC
  // and vanish at exec. The child thus keeps only 0, 1 and 2 from here.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  return pid;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell: a child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads both pipes to their ends together, so neither can fill up and stall.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data shows up as a read of
      // 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& stdinPath) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The parent closes its write ends straight after this; one left open would keep drain waiting
  // for an end that never comes.
  const pid_t pid = spawn(path, args, environment, stdinPath, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  ProgramResult result;
  drain(out[0], err[0], result.out, result.err);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  // Reaped after draining, since a child blocked on a full pipe would not exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = spawn(path, args, environment, {}, -1, err[1]);
  ::close(err[1]);
  reader_ = std::thread([this, fd = err[0]] { readStderr(fd); });
}

BackgroundProcess::~BackgroundProcess() {
  // Killing comes before the join, because the reader stops only when stderr ends.
  if (pid_ > 0) terminate(SIGKILL);
  if (reader_.joinable()) reader_.join();
}

void BackgroundProcess::readStderr(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Keeps an unfinished line between reads: "ab\ncd" stores "ab" and holds "cd" until its
    // newline or the end.
    pending.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  // Set when stderr ends, so that waiters give up early; the child may not be reaped yet.
  exited_ = true;
  changed_.notify_all();
}

std::vector<std::string> BackgroundProcess::stderrLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool BackgroundProcess::waitForLine(const std::string& text, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return exited_;
  }) && [&] {
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }();
}

int BackgroundProcess::waitForExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Forgotten once reaped, as the system may give the number to another process.
      pid_ = -1;
      return exitCodeOf(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    ::usleep(10'000);
  }
}

int BackgroundProcess::terminate(int signal) {
  if (pid_ <= 0) return 0;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // The raw wait status, not an exit code as in waitForExit; 0 also when there was no child left.
  return status;
}

}  // namespace corvane::testing
