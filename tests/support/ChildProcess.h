// Starting test programs: a child with its own environment, its stdin from a
// file, and its stdout and stderr captured.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ProgramResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

// Runs a program to its end. stdinPath empty: /dev/null.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& stdinPath = {});

// A long-running child whose stderr lines are collected as they come.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment);
  ~BackgroundProcess();  // SIGKILL and reap, if still running
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::vector<std::string> stderrLines() const;
  // Waits until a stderr line contains the text.
  bool waitForLine(const std::string& text, int timeoutMs = 30000) const;
  // Sends the signal and waits for the exit; gives the wait status.
  int terminate(int signal);
  // Waits up to the time for the child to end on its own; gives its exit
  // code (128 + signal when killed), or -1 when it still runs.
  int waitForExit(int timeoutMs);

 private:
  void readStderr(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool exited_ = false;
};

}  // namespace corvane::testing
