/*
 * Lists the running applications that use the most memory and follows the ones asked to quit. A
 * refresh collects in the background and posts its result to the main queue, where it is published
 * if no newer refresh has started. Quitting starts an exit watch and a timer: an exit in time
 * credits the freed bytes and refreshes, while the timer running out drops the watch. The maps are
 * keyed by pid, and callbacks reach the model through a weak handle.
 */
#include "menubar/model/MemoryRelief.h"

#include <algorithm>

#include "platform/data/PathText.h"

namespace corvane::menubar {

std::optional<HelperHeavyApp> HelperHeavyApp::make(
    const platform::WorkspaceApplication& application,
    const std::vector<platform::WorkspaceApplication>& runningApplications, const Footprints& footprints) {
  if (!application.bundlePath) return std::nullopt;
  HelperHeavyApp app;
  app.pid = application.pid;
  app.name = application.localizedName
                 ? *application.localizedName
                 : platform::deletingPathExtension(platform::lastPathComponent(*application.bundlePath));
  app.bundlePath = *application.bundlePath;

  // The process group: the application, and every application named after
  // it with one space ("Mail Helper" for "Mail"), whatever its policy.
  std::set<pid_t> group{application.pid};
  // The space keeps unrelated names out: "Mail " matches "Mail Helper" but not "Mailbox".
  const std::string prefix = app.name + " ";
  for (const auto& other : runningApplications)
    if (other.localizedName.value_or("").starts_with(prefix)) group.insert(other.pid);

  // The group is a set, so a pid counts once here; a pid without a reading adds nothing.
  for (const pid_t pid : group)
    if (const auto entry = footprints.find(pid); entry != footprints.end()) app.footprintBytes += entry->second.footprintBytes;
  app.footprintBytes += service::ProcessMemoryReader::footprint(app.bundlePath, footprints, group);
  return app;
}

std::vector<HelperHeavyApp> collectHeavyApps(std::size_t limit,
                                             const std::vector<platform::WorkspaceApplication>& runningApplications,
                                             const std::function<Footprints()>& readFootprints, pid_t ownPid) {
  const std::set<std::string, std::less<>> excluded = {kHelperBundleIdentifier, kFileManagerBundleIdentifier};
  std::vector<const platform::WorkspaceApplication*> kept;
  for (const auto& app : runningApplications) {
    if (app.pid == ownPid) continue;
    if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
    if (excluded.contains(app.bundleIdentifier.value_or(""))) continue;
    if (!app.bundlePath) continue;
    kept.push_back(&app);
  }
  // Leaves before readFootprints, so no memory is read when there is nothing to list.
  if (kept.empty()) return {};

  const Footprints footprints = readFootprints();
  std::vector<HelperHeavyApp> heavy;
  // The full running list is passed, not the kept one, so that helpers filtered out above still
  // count towards their application.
  for (const auto* app : kept)
    if (auto made = HelperHeavyApp::make(*app, runningApplications, footprints)) heavy.push_back(std::move(*made));
  // Sorting has to come before the cut to the limit. Equal sizes keep their running order, so rows
  // do not swap places without cause.
  std::stable_sort(heavy.begin(), heavy.end(),
                   [](const HelperHeavyApp& a, const HelperHeavyApp& b) { return a.footprintBytes > b.footprintBytes; });
  if (heavy.size() > limit) heavy.resize(limit);
  return heavy;
}

// The handle is a shared cell holding this, and it expires with the model. Locking it keeps the
// cell alive, not the model, so the model must be destroyed on the thread that runs the callbacks.
HelperMemoryReliefModel::HelperMemoryReliefModel(MemoryReliefServices services)
    : services_(std::move(services)), self_(std::make_shared<HelperMemoryReliefModel*>(this)) {}

HelperMemoryReliefModel::~HelperMemoryReliefModel() {
  for (const auto& [pid, watch] : watches_) services_.exits.cancel(watch);
  for (const auto& [pid, timer] : windows_) services_.scheduler.cancel(timer);
}

std::optional<std::string> HelperMemoryReliefModel::iconName(std::int32_t pid) const {
  const auto it = listed_.find(pid);
  return it == listed_.end() ? std::nullopt : it->second.iconName;
}

void HelperMemoryReliefModel::refresh() {
  // With rows already on screen this stays false, and they remain until publish replaces them.
  isLoading_ = apps_.empty();
  // Numbers this collection. If 4 and 5 are both under way and 4 arrives last, publish drops it
  // because started_ is 5.
  const std::uint64_t generation = ++started_;
  changed();
  // Everything the work touches lives for the whole process; the model is
  // reached only through the weak handle, on the main queue.
  std::weak_ptr<HelperMemoryReliefModel*> weak = self_;
  // Local pointers are taken so that the lambda's [=] does not capture this, which may be gone
  // when the work runs.
  platform::WorkspaceApplications* workspace = &services_.workspace;
  ProcessMemorySource* memory = &services_.memory;
  platform::MainQueue* mainQueue = &services_.mainQueue;
  const pid_t ownPid = services_.ownPid;
  services_.runInBackground([=] {
    auto running = workspace->runningApplications();
    auto apps = collectHeavyApps(kHeavyAppLimit, running, [memory] { return memory->readAll(); }, ownPid);
    // Keeps the full record for the listed pids; quit and iconName need it later.
    std::map<std::int32_t, platform::WorkspaceApplication> listed;
    for (const auto& app : apps) {
      const auto it = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r.pid == app.pid; });
      if (it != running.end()) listed.emplace(app.pid, *it);
    }
    mainQueue->post([weak, generation, apps = std::move(apps), listed = std::move(listed)]() mutable {
      if (const auto self = weak.lock()) (*self)->publish(generation, std::move(apps), std::move(listed));
    });
  });
}

void HelperMemoryReliefModel::publish(std::uint64_t generation, std::vector<HelperHeavyApp> apps,
                                      std::map<std::int32_t, platform::WorkspaceApplication> listed) {
  // A collection older than the newest one started is dropped.
  if (generation != started_) return;
  apps_ = std::move(apps);
  listed_ = std::move(listed);
  isLoading_ = false;
  changed();
}

void HelperMemoryReliefModel::quit(const HelperHeavyApp& app) {
  // A second request for the same pid is ignored while the first is pending.
  if (closing_.contains(app.pid)) return;
  const auto running = listed_.find(app.pid);
  if (running == listed_.end()) return;
  // A refused request leaves no trace: no spinner, watch or timer.
  if (!services_.workspace.terminate(running->second)) return;
  // handleTermination ignores pids that are not in this set, so the mark goes in before the watch.
  closing_.insert(app.pid);
  std::weak_ptr<HelperMemoryReliefModel*> weak = self_;
  const std::int32_t pid = app.pid;
  if (auto watch = services_.exits.watch(running->second, [weak, pid] {
        if (const auto self = weak.lock()) (*self)->handleTermination(pid);
      }))
    watches_[pid] = *watch;
  // Set even when no watch could be made, so the closing mark is still cleared in the end.
  windows_[pid] = services_.scheduler.after(kQuitCreditWindow, [weak, pid] {
    if (const auto self = weak.lock()) (*self)->windowEnded(pid);
  });
  changed();
}

void HelperMemoryReliefModel::windowEnded(std::int32_t pid) {
  windows_.erase(pid);
  // An exit seen after the window is not credited: stop watching.
  if (const auto watch = watches_.find(pid); watch != watches_.end()) {
    services_.exits.cancel(watch->second);
    watches_.erase(watch);
  }
  if (closing_.erase(pid) > 0) changed();
}

void HelperMemoryReliefModel::handleTermination(std::int32_t pid) {
  watches_.erase(pid);
  // Without the closing mark there is nothing to credit, so such an exit changes neither the total
  // nor the list.
  if (!closing_.contains(pid)) return;
  closing_.erase(pid);
  if (const auto timer = windows_.find(pid); timer != windows_.end()) {
    services_.scheduler.cancel(timer->second);
    windows_.erase(timer);
  }
  // The credit is the size last listed, so it has to be read before the row is erased. An
  // application that has dropped off the list since adds nothing.
  const auto shown = std::find_if(apps_.begin(), apps_.end(), [pid](const auto& app) { return app.pid == pid; });
  if (shown != apps_.end()) freedBytes_ += shown->footprintBytes;
  std::erase_if(apps_, [pid](const auto& app) { return app.pid == pid; });
  listed_.erase(pid);
  // Comes last, so that loading is set if the erased row was the only one; refresh also reports
  // the change.
  refresh();
}

}  // namespace corvane::menubar
