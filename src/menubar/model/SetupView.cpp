/*
 * Decides when the setup window opens by itself, holds its state and turns that state into texts.
 * HelperSetupViewModel starts from the values it is given and asks the system in refreshStatus();
 * presentSetup() reads the model without changing it, so it has to be called again after a change.
 * SwitchPreviewLoop runs apart from the model as a chain of one-shot timers, each scheduling the
 * next. The functions at the end choose the helper's display name.
 */
#include "menubar/model/SetupView.h"

#include <nlohmann/json.hpp>

#include "menubar/model/StringKeys.h"
#include "platform/data/PathText.h"

namespace corvane::menubar {

bool setupAccessProbe(const HelperDefaults& defaults, StatusProbes& probes) {
  if (const auto stored = defaults.text(defaults_keys::setupAccess)) return *stored == "granted";
  return probes.hasFullDiskAccess();
}

bool shouldShowSetupAutomatically(const HelperDefaults& defaults, bool windowVisible) {
  // A flag that was never stored counts as not completed, so a fresh store lets the window open.
  if (defaults.flag(defaults_keys::hasCompletedFirstLaunch).value_or(false)) return false;
  return !windowVisible;
}

void markFirstLaunchCompleted(HelperDefaults& defaults) {
  defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, true);
}

HelperSetupViewModel::HelperSetupViewModel(HelperSetupConfiguration configuration, std::function<void()> onClose,
                                           bool hasAccess, bool corvaneInstalled)
    : configuration_(std::move(configuration)),
      onClose_(std::move(onClose)),
      hasAccess_(hasAccess),
      corvaneInstalled_(corvaneInstalled) {}

void HelperSetupViewModel::refreshStatus() {
  corvaneInstalled_ = configuration_.isCorvaneInstalled();
  hasAccess_ = configuration_.hasFullDiskAccess();
  // Guidance is rebuilt each time, so an earlier answer does not linger once access is granted;
  // the callback is optional, and an empty one gives the default guidance.
  guidance_ = !hasAccess_ && configuration_.accessGuidance ? configuration_.accessGuidance() : AccessGuidance{};
  if (onChange_) onChange_();
}

void HelperSetupViewModel::openCorvane() {
  configuration_.openCorvane();
  onClose_();
}

SwitchPreviewLoop::SwitchPreviewLoop(Scheduler& scheduler, bool reduceMotion)
    : scheduler_(scheduler), reduceMotion_(reduceMotion) {}

// A pending timer task holds this object's address, so it must be cancelled before the object
// goes.
SwitchPreviewLoop::~SwitchPreviewLoop() { stop(); }

void SwitchPreviewLoop::start() {
  // Dropping any earlier timer first keeps a repeated start() from running two chains at once.
  stop();
  running_ = true;
  if (reduceMotion_) {
    set(true);
    return;
  }
  schedule(kPreviewOffFor, true);
}

void SwitchPreviewLoop::stop() {
  if (pending_) scheduler_.cancel(*pending_);
  pending_.reset();
  running_ = false;
}

void SwitchPreviewLoop::setReduceMotion(bool reduceMotion) {
  if (reduceMotion == reduceMotion_) return;
  reduceMotion_ = reduceMotion;
  // While stopped, only the new setting is kept; the next start() reads it.
  if (!running_) return;
  if (pending_) scheduler_.cancel(*pending_);
  pending_.reset();
  if (reduceMotion_)
    set(true);
  else
    schedule(isOn_ ? kPreviewOnFor : kPreviewOffFor, !isOn_);
}

// Each firing sets the switch and schedules its opposite. Started while off, it turns on at 1.4 s,
// off at 3.8 s and on again at 5.2 s.
void SwitchPreviewLoop::schedule(Scheduler::Duration after, bool turnOn) {
  pending_ = scheduler_.after(after, [this, turnOn] {
    pending_.reset();
    set(turnOn);
    schedule(turnOn ? kPreviewOnFor : kPreviewOffFor, !turnOn);
  });
}

void SwitchPreviewLoop::set(bool on) {
  isOn_ = on;
  if (onChange_) onChange_();
}

SetupPresentation presentSetup(const HelperSetupViewModel& model, const Localizer& texts) {
  namespace k = string_keys;
  SetupPresentation p;
  p.ready = model.hasAccess();
  // This row and the Open button below exclude each other; missing access with the application
  // installed, or access without it, shows neither.
  p.showInstallRow = !model.hasAccess() && !model.corvaneInstalled();
  p.showOpenCorvane = model.hasAccess() && model.corvaneInstalled();
  p.showOpenSettings = model.accessGuidance().hasSettings();
  p.accessGuidance = setupGuidanceText(model.accessGuidance(), texts);
  p.windowTitle = texts.text(k::setupMenuTitle);
  p.needsTitle = texts.text(k::setup2NeedsTitle);
  p.needsLead = texts.text(k::setup2NeedsLead);
  p.listCaption = texts.text(k::setup2ListCaption);
  p.turnOn = texts.text(k::setup2TurnOn);
  p.dragFallback = texts.text(k::setup2DragFallback);
  p.restartNote = texts.text(k::setup2RestartNote);
  p.installTitle = texts.text(k::menuInstallTitle);
  p.installAction = texts.text(k::menuInstallAction);
  p.notNow = texts.text(k::setup2NotNow);
  p.openSettings = texts.text(k::setup2OpenSettings);
  p.readyTitle = texts.text(k::setup2ReadyTitle);
  p.readyLead = texts.text(k::setup2ReadyLead);
  p.close = texts.text(k::setup2Close);
  p.openCorvane = texts.text(k::setupMenuOpenCorvane);
  p.appName = model.configuration().appDisplayName;
  p.appFileName = platform::lastPathComponent(model.configuration().appBundlePath);
  return p;
}

std::optional<std::string> shippedDisplayName(std::string_view infoJson, std::string_view language) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // ends as no name.
  const auto info = nlohmann::json::parse(infoJson, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return std::nullopt;
  auto displayName = [](const nlohmann::json& table) -> std::optional<std::string> {
    if (!table.is_object()) return std::nullopt;
    const auto name = table.find("CFBundleDisplayName");
    if (name == table.end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
  };
  if (const auto localizations = info.find("localizations");
      localizations != info.end() && localizations->is_object()) {
    if (const auto table = localizations->find(std::string(language)); table != localizations->end())
      if (auto name = displayName(*table)) return name;
  }
  return displayName(info);
}

std::string appDisplayName(const std::optional<std::string>& entryName,
                           const std::optional<std::string>& shippedName, const std::string& appPath) {
  // An empty name counts as missing, so the next source is tried.
  if (entryName && !entryName->empty()) return *entryName;
  if (shippedName && !shippedName->empty()) return *shippedName;
  return platform::deletingPathExtension(platform::lastPathComponent(appPath));
}

}  // namespace corvane::menubar
