/*
 * Carries log records to the journal, to stderr or into memory, and makes control characters in a
 * text visible. The sinks do not escape a record's text themselves, so that is left to whoever
 * builds the record. The journal sink passes a record on to its own stderr sink when sending
 * reports an error.
 */
#include "platform/runtime/Log.h"

#include <systemd/sd-journal.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>

namespace corvane::platform {

std::string escapeControlCharacters(std::string_view text) {
  // 0xC2 and 0xE2 begin the UTF-8 forms of the C1 controls and of the two separators, but of
  // harmless characters too. A hit therefore only leads to the loop below, which looks at the
  // bytes that follow.
  const auto needsCare = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2; };
  if (std::none_of(text.begin(), text.end(), needsCare)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Beyond the end these count as 0, which matches no sequence, so a text cut off in
    // mid-character keeps its last bytes.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
      // The second byte equals the low byte of the code point: C2 85 is U+0085, so its halves give
      // the digits 8 and 5.
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0xF];
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // U+2028, U+2029
      out += third == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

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
  // Each conversion needs its own argument right after its format, and the null pointer ends the
  // list. The text goes in as an argument, so a percent sign in it is not read as a conversion.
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
  // Copied under the lock, so the caller can walk the result while other threads go on writing.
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
