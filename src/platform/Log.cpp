/*
 * Delivers log records to standard error, to the systemd journal or to memory. The journal sink
 * hands a record to its fallback when sending fails, so the message is not lost with the journal.
 * The capturing sink guards its list with one mutex, which lets threads write while another
 * inspects it.
 */
#include "platform/Log.h"

#include <systemd/sd-journal.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>

namespace corvane::platform {

namespace {
const char* levelName(LogLevel level) { return level == LogLevel::Error ? "error" : "info"; }
}  // namespace

void StderrLogSink::write(const LogRecord& record) {
  // One fprintf call per line keeps lines from different threads whole.
  std::fprintf(stderr, "%s[%s] %s: %s\n", record.subsystem.c_str(), record.category.c_str(),
               levelName(record.level), record.text.c_str());
}

void JournalLogSink::write(const LogRecord& record) {
  const int priority = record.level == LogLevel::Error ? LOG_ERR : LOG_INFO;
  // Record text goes in as a "%s" argument, so percent signs in it are not read as formats. The
  // list must end with nullptr, which marks the last field.
  const int rc = sd_journal_send("MESSAGE=%s", record.text.c_str(), "PRIORITY=%d", priority,
                                 "CORVANE_SUBSYSTEM=%s", record.subsystem.c_str(),
                                 "CORVANE_CATEGORY=%s", record.category.c_str(),
                                 "SYSLOG_IDENTIFIER=CorvaneHelper", nullptr);
  if (rc < 0) fallback_.write(record);
}

void CapturingLogSink::write(const LogRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so later writes do not affect what the caller
  // iterates over.
  return records_;
}

bool CapturingLogSink::contains(LogLevel level, std::string_view category,
                                std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& r) {
    return r.level == level && r.category == category && r.text == text;
  });
}

void CapturingLogSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace corvane::platform
