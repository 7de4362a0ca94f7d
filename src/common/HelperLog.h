// The helper's two loggers: "socket" for the socket service and "service" for
// the file-and-system work, both under the subsystem
// "com.halvorsent.CorvaneHelper". Each message is one public text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/Log.h"

namespace corvane::common {

class Logger {
 public:
  explicit Logger(std::string category) : category_(std::move(category)) {}
  void info(std::string_view text) const;
  void error(std::string_view text) const;
  const std::string& category() const { return category_; }

 private:
  void write(platform::LogLevel level, std::string_view text) const;
  std::string category_;
};

namespace HelperLog {

inline constexpr std::string_view subsystem = "com.halvorsent.CorvaneHelper";

const Logger& socket();
const Logger& service();
// Writes the text at error level to the service logger.
void logError(std::string_view text);

// Where both loggers write; the journal (stderr without one) by default, or
// stderr alone when $CORVANE_LOG_STDERR is set. Returns the previous sink.
std::shared_ptr<platform::LogSink> setSink(std::shared_ptr<platform::LogSink> sink);

}  // namespace HelperLog

}  // namespace corvane::common
