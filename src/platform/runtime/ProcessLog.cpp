/*
 * Builds one prefixed, escaped line per message and gives it to the installed writer, or to stderr
 * when there is none. The mutex stays held while the writer runs, so lines come out one at a time
 * and a writer must not call back into these functions.
 */
#include "platform/runtime/ProcessLog.h"

#include <cstdio>

#include "platform/runtime/Log.h"
#include <mutex>

namespace corvane::platform {

namespace {
std::mutex& writerMutex() {
  static std::mutex mutex;
  return mutex;
}
ProcessLogWriter& currentWriter() {
  static ProcessLogWriter writer;
  return writer;
}
}  // namespace

void processLog(std::string_view message) {
  std::string line = "[CorvaneHelper] ";
  line.append(escapeControlCharacters(message));
  std::lock_guard lock(writerMutex());
  if (auto& writer = currentWriter()) {
    writer(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

ProcessLogWriter setProcessLogWriter(ProcessLogWriter writer) {
  std::lock_guard lock(writerMutex());
  auto previous = std::move(currentWriter());
  currentWriter() = std::move(writer);
  return previous;
}

}  // namespace corvane::platform
