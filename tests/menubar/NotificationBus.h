// A private session bus (dbus-run-session) with the fake notification
// server on it, for the tests of the lost-access notice: its address for
// the code under test, and the calls the server received.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::menubar::testing {

class NotificationBus {
 public:
  // folder: where the log and the address file go (a test's scratch
  // folder). delayMs: how long the server waits before it answers.
  // withServer false: the bus alone, with nobody serving notifications.
  explicit NotificationBus(const std::string& folder, int delayMs = 0, bool withServer = true)
      : log_(folder + "/notifications.log"), addressFile_(folder + "/bus-address") {
    std::vector<std::string> args = {"/usr/bin/dbus-run-session", "--"};
    if (withServer) {
      args.insert(args.end(), {CORVANE_FAKE_NOTIFICATION_SERVER, "--log", log_, "--address-file", addressFile_,
                               "--delay-ms", std::to_string(delayMs)});
    } else {
      // Only the bus: a shell writes its address and waits.
      args.insert(args.end(), {"/bin/sh", "-c", "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0.part\" && "
                                                "mv \"$0.part\" \"$0\" && exec sleep 3600",
                               addressFile_});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The bus's own complaints (fd limits and the like) go to a file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/bus.err").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start dbus-run-session");
    // A readiness ceiling: the bus and the server come up in well under it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(addressFile_)) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the notification bus did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(addressFile_);
    std::getline(in, address_);
  }
  ~NotificationBus() {
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  NotificationBus(const NotificationBus&) = delete;
  NotificationBus& operator=(const NotificationBus&) = delete;

  const std::string& address() const { return address_; }

  // Every line the server logged: {"call": {...}} or {"replied": id}.
  std::vector<nlohmann::json> lines() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> calls;
    for (const auto& line : lines())
      if (line.contains("call")) calls.push_back(line["call"]);
    return calls;
  }

 private:
  std::string log_;
  std::string addressFile_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace corvane::menubar::testing
