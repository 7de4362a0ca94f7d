// Quitting a running application before its bundle goes to the Trash:
// politely, then by force, and failing when an instance survives both.
#include "service/QuitAppBeforeDelete.h"

#include <chrono>

#include "platform/runtime/Clock.h"
#include "platform/data/PathText.h"
#include "platform/user/StandardizedPath.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/apps/RunningApplications.h"
#include "platform/data/Unicode.h"
#include "safety/DeletionSafety.h"
#include "common/HelperLog.h"

namespace corvane::service {

namespace {

constexpr auto kPause = std::chrono::milliseconds(200);
// Ten pauses of 200 ms give each phase about 2 seconds, so a bundle that outlasts both phases
// holds the caller for about 4.
constexpr int kChecksPerPhase = 10;

// Compares the standardized paths first and resolves symbolic links only when they differ, so a
// bundle reached through a link still matches.
bool isSameBundle(const std::string& bundlePath, const std::string& path) {
  if (platform::canonicallyEquivalent(platform::standardizeFilePath(bundlePath), platform::standardizeFilePath(path)))
    return true;
  return platform::canonicallyEquivalent(
      platform::standardizeFilePath(platform::resolveSymlinksInPath(bundlePath)),
      platform::standardizeFilePath(platform::resolveSymlinksInPath(path)));
}

// Asks for the running applications afresh on each call. Copies of one application in different
// folders share an identifier, so the path decides which are meant; an instance without a bundle
// path is skipped.
std::vector<platform::RunningApplication> instances(platform::RunningApplications& running,
                                                    const std::string& identifier, const std::string& path) {
  std::vector<platform::RunningApplication> found;
  for (auto& app : running.withBundleIdentifier(identifier))
    if (app.bundlePath && isSameBundle(*app.bundlePath, path)) found.push_back(std::move(app));
  return found;
}

}  // namespace

platform::Status ApplicationQuitter::quitBeforeDelete(const std::string& path) const {
  // An empty status means success: with nothing to quit, the deletion may go ahead.
  if (!platform::lowercased(path).ends_with(".app")) return {};
  const auto identifier = safety::DeletionSafety::bundleIdentifier(path);
  if (!identifier) return {};

  auto& running = *running_;
  const auto firstReading = instances(running, *identifier, path);
  if (firstReading.empty()) return {};
  common::HelperLog::service().info("App running, attempting quit before delete: " + path);

  auto phase = [&](bool force) {
    // The answers to these requests are ignored; only the fresh readings below decide whether the
    // bundle has stopped running.
    for (const auto& app : firstReading) force ? running.forceTerminate(app) : running.terminate(app);
    for (int check = 0; check < kChecksPerPhase; ++check) {
      if (instances(running, *identifier, path).empty()) return true;
      sleeper_->sleepFor(kPause);
    }
    return false;
  };
  // Force is used only after the polite phase has run out, because || skips the second call once
  // the first succeeds.
  if (phase(false) || phase(true)) return {};
  return platform::domainError("CorvaneHelper.Delete", 1001,
                               "Приложение всё ещё запущено и не может быть перемещено в корзину");
}

}  // namespace corvane::service
