// Process activities: what the helper holds while its work must keep the
// machine from idle sleep. On Linux that is a logind idle inhibitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// Option bits as the original platform defines them.
namespace activity_options {
inline constexpr std::uint64_t idleSystemSleepDisabled = 1ull << 20;
// The user-initiated set; it includes idleSystemSleepDisabled.
inline constexpr std::uint64_t userInitiated = 0x00FFFFFFull;
}  // namespace activity_options

class ProcessActivity {
 public:
  enum class Token : std::uint64_t {};

  virtual ~ProcessActivity() = default;
  // Begins an activity; none when it could not be begun.
  virtual std::optional<Token> begin(std::uint64_t options, std::string reason) = 0;
  // Ends an activity begun here; an unknown or already ended token is ignored.
  virtual void end(Token token) = 0;
};

// Takes a logind "idle" inhibitor (mode "block") for every activity whose
// options disable idle system sleep, and holds its descriptor until end.
// Without a system bus or logind the activity is a token that holds nothing:
// begin never fails and waits at most kCallTimeout for the bus.
class LogindIdleInhibitor final : public ProcessActivity {
 public:
  static constexpr std::chrono::seconds kCallTimeout{2};

  // `busAddress` names a D-Bus address to use in place of the system bus
  // ($DBUS_SYSTEM_BUS_ADDRESS, else /run/dbus/system_bus_socket).
  explicit LogindIdleInhibitor(std::optional<std::string> busAddress = std::nullopt);

  std::optional<Token> begin(std::uint64_t options, std::string reason) override;
  void end(Token token) override;

 private:
  UniqueFd inhibit(const std::string& reason) const;

  const std::optional<std::string> busAddress_;
  std::mutex mutex_;
  std::uint64_t nextToken_ = 1;
  // Every live token; an invalid descriptor where nothing is held.
  std::map<std::uint64_t, UniqueFd> held_;
};

// The helper's process activities, on the system bus.
ProcessActivity& systemProcessActivity();

}  // namespace corvane::platform
