// The logind idle inhibitor: one Inhibit call over D-Bus per activity; the
// inhibitor lasts as long as we keep the descriptor logind hands back.
#include "platform/process/ProcessActivity.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace corvane::platform {

namespace {

using Bus = std::unique_ptr<sd_bus, decltype([](sd_bus* bus) { sd_bus_close_unref(bus); })>;
using Slot = std::unique_ptr<sd_bus_slot, decltype([](sd_bus_slot* slot) { sd_bus_slot_unref(slot); })>;

std::string systemBusAddress() {
  const char* configured = secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return configured != nullptr && *configured != '\0' ? configured : "unix:path=/run/dbus/system_bus_socket";
}

// Connection set-up is left to the caller's event loop, so that a bus that
// accepts but never answers cannot hold us beyond the deadline.
Bus connect(const std::string& address) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return nullptr;
  Bus bus(raw);
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
      sd_bus_start(raw) < 0)
    return nullptr;
  return bus;
}

struct InhibitCall {
  bool answered = false;
  UniqueFd inhibitor;
};

int onInhibitReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* call = static_cast<InhibitCall*>(userdata);
  call->answered = true;
  int fd = -1;
  // An error reply (no logind, access denied, timeout) leaves no descriptor.
  if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "h", &fd) > 0) {
    // The reply owns `fd` and closes it with the message.
    call->inhibitor = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  }
  return 0;
}

}  // namespace

LogindIdleInhibitor::LogindIdleInhibitor(std::optional<std::string> busAddress)
    : busAddress_(std::move(busAddress)) {}

UniqueFd LogindIdleInhibitor::inhibit(const std::string& reason) const {
  const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
  Bus bus = connect(busAddress_ ? *busAddress_ : systemBusAddress());
  if (!bus) return {};
  InhibitCall call;
  sd_bus_slot* rawSlot = nullptr;
  if (sd_bus_call_method_async(bus.get(), &rawSlot, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &onInhibitReply, &call,
                               "ssss", "idle", "CorvaneHelper", reason.c_str(), "block") < 0)
    return {};
  Slot slot(rawSlot);
  while (!call.answered) {
    const int processed = sd_bus_process(bus.get(), nullptr);
    if (processed < 0) break;
    if (processed > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || sd_bus_wait(bus.get(), static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  return std::move(call.inhibitor);
}

std::optional<ProcessActivity::Token> LogindIdleInhibitor::begin(std::uint64_t options, std::string reason) {
  UniqueFd inhibitor;
  if ((options & activity_options::idleSystemSleepDisabled) != 0) inhibitor = inhibit(reason);
  std::lock_guard lock(mutex_);
  const std::uint64_t token = nextToken_++;
  held_.emplace(token, std::move(inhibitor));
  return Token{token};
}

void LogindIdleInhibitor::end(Token token) {
  UniqueFd released;
  {
    std::lock_guard lock(mutex_);
    auto found = held_.find(static_cast<std::uint64_t>(token));
    if (found == held_.end()) return;
    released = std::move(found->second);
    held_.erase(found);
  }
  // Closing the last copy of the descriptor releases the inhibitor.
}

ProcessActivity& systemProcessActivity() {
  static LogindIdleInhibitor* activity = new LogindIdleInhibitor();
  return *activity;
}

}  // namespace corvane::platform
