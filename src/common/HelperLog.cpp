/*
 * Sends the messages of both loggers to one shared, replaceable sink. A logger adds the subsystem
 * and its category, escapes control characters and passes the record to whichever sink is current
 * at that moment. The sink sits behind a mutex, so it can be exchanged while other threads log.
 */
#include "common/HelperLog.h"

#include <mutex>

#include "platform/runtime/Environment.h"

namespace corvane::common {

namespace {

// An empty value or "0" counts as unset and chooses the journal.
std::shared_ptr<platform::LogSink> defaultSink() {
  const auto toStderr = platform::environmentVariable("CORVANE_LOG_STDERR");
  if (toStderr && !toStderr->empty() && *toStderr != "0")
    return std::make_shared<platform::StderrLogSink>();
  return std::make_shared<platform::JournalLogSink>();
}

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<platform::LogSink> sink = defaultSink();
};

SinkSlot& slot() {
  static auto* instance = new SinkSlot;  // outlives every logging thread
  return *instance;
}

// Returns a shared owner, so the write happens outside the lock and a sink replaced meanwhile
// lives until that write ends.
std::shared_ptr<platform::LogSink> currentSink() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.sink;
}

}  // namespace

void Logger::info(std::string_view text) const { write(platform::LogLevel::Info, text); }
void Logger::error(std::string_view text) const { write(platform::LogLevel::Error, text); }

void Logger::write(platform::LogLevel level, std::string_view text) const {
  currentSink()->write(platform::LogRecord{level, std::string(HelperLog::subsystem), category_,
                                           platform::escapeControlCharacters(text)});
}

namespace HelperLog {

const Logger& socket() {
  static const Logger logger("socket");
  return logger;
}

const Logger& service() {
  static const Logger logger("service");
  return logger;
}

void logError(std::string_view text) { service().error(text); }

std::shared_ptr<platform::LogSink> setSink(std::shared_ptr<platform::LogSink> sink) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  auto previous = std::move(s.sink);
  // A null sink brings back the default, with the environment variable read again.
  s.sink = sink ? std::move(sink) : defaultSink();
  return previous;
}

}  // namespace HelperLog

}  // namespace corvane::common
