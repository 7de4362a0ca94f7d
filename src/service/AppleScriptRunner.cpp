// Running an AppleScript through the script runner with a time limit, and
// reading the script's error number from the end of its message.
#include <charconv>

#include "platform/process/Subprocess.h"
#include "platform/data/Unicode.h"
#include "service/DeletionService.h"

namespace corvane::service {

namespace {

// The number in "(<number>)" at the very end of the message, an optional
// leading minus allowed; none when absent or out of range.
std::optional<std::int64_t> trailingErrorNumber(std::string_view message) {
  if (message.empty() || message.back() != ')') return std::nullopt;
  const size_t open = message.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view digits = message.substr(open + 1, message.size() - open - 2);
  const std::string_view number = digits;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

AppleScriptResult startFailureResult(const platform::FileError& failure) {
  return {-1, "osascript did not start: " + failure.description};
}

}  // namespace

std::optional<AppleScriptResult> DeletionService::appleScriptRunnerStartFailure() const {
  if (auto startable = platform::checkStartable(environment_.tools.osascript); !startable)
    return startFailureResult(startable.error());
  return std::nullopt;
}

AppleScriptResult DeletionService::runAppleScript(const std::string& script, double timeLimitSeconds) {
  platform::SubprocessRequest request;
  request.executable = environment_.tools.osascript;
  request.arguments = {"-e", script};
  request.captureStandardError = true;
  request.timeLimit = std::chrono::duration<double>(timeLimitSeconds);

  auto outcome = platform::runSubprocess(request);
  if (!outcome) return startFailureResult(outcome.error());
  const auto& run = *outcome;
  if (run.status == 0 && !run.endedBySignal) return {0, std::nullopt};

  std::string message = platform::isValidUtf8(run.standardError)
                            ? platform::trimWhitespaceAndNewlines(run.standardError)
                            : std::string();
  if (message.empty()) message = "Finder error";
  return {trailingErrorNumber(message).value_or(run.status), std::move(message)};
}

}  // namespace corvane::service
