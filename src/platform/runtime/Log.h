// Log sinks: where the helper's log lines end up. The journal in production,
// stderr when there is no journal, and a capturing sink in tests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

enum class LogLevel { Info, Error };

// A logged text can carry outside input (paths, names); escaped, it cannot
// end its line, start a forged one or steer a terminal. Control characters
// (C0, DEL, C1), and the Unicode line and paragraph separators, become
// "\n", "\r", "\t", "\xNN" or "\uNNNN"; everything else is kept as it is.
std::string escapeControlCharacters(std::string_view text);

struct LogRecord {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string text;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};

// Writes one line per record to stderr: "<subsystem>[<category>] <level>: <text>".
class StderrLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;
};

// Sends records to the systemd journal with the subsystem and category as
// fields; falls back to stderr when the journal cannot be reached.
class JournalLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;

 private:
  StderrLogSink fallback_;
};

// Keeps every record for inspection by tests.
class CapturingLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;
  std::vector<LogRecord> records() const;
  bool contains(LogLevel level, std::string_view category, std::string_view text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace corvane::platform
