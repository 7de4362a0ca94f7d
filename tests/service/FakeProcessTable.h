// A process table held in memory, for the rules above the /proc reader; it
// records the signals it is asked to send.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "platform/runtime/Clock.h"
#include "platform/process/ProcessTable.h"
#include "platform/apps/RunningApplications.h"
#include "support/ManualClock.h"

namespace corvane::testing {

// Answers process and application queries from public members that a test fills in, without
// touching real processes. Lookups by pid in the process table go through find(), and a pid
// without an entry gives none or an empty string. Signals and termination requests are only
// recorded and answered from preset results. Neither removes an entry, so a test that needs a
// process to end must change the members itself.
class FakeProcessTable final : public platform::ProcessTable {
 public:
  struct Process {
    // Present by default, so a test must clear it for taskInfo() to answer none for a known
    // process.
    std::optional<platform::TaskInfo> task = platform::TaskInfo{4096, 0, 0};
    std::string name;
    std::string path;
    std::optional<uid_t> uid;
    std::optional<std::int64_t> footprint;
  };

  // Kept apart from the map, so a listed pid may have no entry and an entry may go unlisted.
  std::optional<std::vector<pid_t>> order;  // none: the table is refused
  std::map<pid_t, Process> processes;
  mutable std::vector<std::pair<pid_t, int>> signals;
  bool signalsDelivered = true;
  unsigned processors = 4;
  platform::Timebase base{1, 1};

  // Adds the process at the end of the listing order.
  Process& add(pid_t pid, Process process) {
    // The first add turns a refused table into a listed one. Adding a pid twice lists it twice,
    // but the second process replaces the first. The returned reference stays valid across later
    // adds, as the map does not move its entries.
    if (!order) order.emplace();
    order->push_back(pid);
    return processes[pid] = std::move(process);
  }

  std::optional<std::vector<pid_t>> processIdentifiers() const override { return order; }
  std::optional<platform::TaskInfo> taskInfo(pid_t pid) const override {
    const auto* p = find(pid);
    return p ? p->task : std::nullopt;
  }
  std::string name(pid_t pid) const override { return find(pid) ? find(pid)->name : ""; }
  std::string path(pid_t pid, std::size_t bufferSize) const override {
    const auto* p = find(pid);
    // The path must leave room for a terminator: ten characters need a size of at least 11, and
    // with 10 the answer is empty, not cut short.
    return p && p->path.size() < bufferSize ? p->path : "";
  }
  std::optional<uid_t> effectiveUid(pid_t pid) const override { return find(pid) ? find(pid)->uid : std::nullopt; }
  std::optional<std::int64_t> physicalFootprint(pid_t pid) const override {
    return find(pid) ? find(pid)->footprint : std::nullopt;
  }
  bool sendSignal(pid_t pid, int signal) const override {
    // Recorded even when delivery is set to fail or the pid is unknown.
    signals.emplace_back(pid, signal);
    return signalsDelivered;
  }
  unsigned processorCount() const override { return processors; }
  platform::Timebase timebase() const override { return base; }

 private:
  const Process* find(pid_t pid) const {
    const auto it = processes.find(pid);
    return it == processes.end() ? nullptr : &it->second;
  }
};

// Running applications by process id; records what each was asked.
class FakeRunningApplications final : public platform::RunningApplications {
 public:
  std::vector<platform::RunningApplication> apps;
  std::vector<std::string> requests;  // "term <pid>" / "kill <pid>"
  // Pids whose requests, polite or forced, are answered with false.
  std::set<pid_t> declining;

  // Finish changes through the returned reference before the next add, since growing the vector
  // can move its elements.
  platform::RunningApplication& add(pid_t pid, std::string identifier,
                                    platform::ActivationPolicy policy = platform::ActivationPolicy::regular) {
    platform::RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = std::move(identifier);
    app.activationPolicy = policy;
    return apps.emplace_back(std::move(app));
  }

  std::vector<platform::RunningApplication> withBundleIdentifier(const std::string& identifier) override {
    std::vector<platform::RunningApplication> found;
    for (const auto& app : apps)
      if (app.bundleIdentifier == identifier) found.push_back(app);
    return found;
  }
  std::optional<platform::RunningApplication> withProcessIdentifier(pid_t pid) override {
    for (const auto& app : apps)
      if (app.pid == pid) return app;
    // The first match wins, and callers get a copy that later changes to apps do not reach.
    return std::nullopt;
  }
  bool terminate(const platform::RunningApplication& app) override { return ask("term", app); }
  bool forceTerminate(const platform::RunningApplication& app) override { return ask("kill", app); }

 private:
  bool ask(const char* what, const platform::RunningApplication& app) {
    // Noted before the answer is chosen, so declined requests appear as well, for example "term
    // 42".
    requests.push_back(std::string(what) + " " + std::to_string(app.pid));
    return !declining.contains(app.pid);
  }
};

}  // namespace corvane::testing
