/*
 * Checks that text from outside cannot start a new log line. The first test covers the escaping
 * function on its own; the second sends forged lines through HelperLog and processLog, with the
 * sink and the writer swapped for capturing ones and put back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/runtime/Log.h"
#include "platform/runtime/ProcessLog.h"
#include "common/HelperLog.h"

namespace corvane::platform {
namespace {

TEST(LogEscape, ControlCharactersCannotEndOrForgeALine) {
  // Multi-byte characters are matched whole: the dash shares its first two bytes with U+2028 and
  // is kept. Backslashes stay single, so the escaping cannot be reversed.
  const std::pair<std::string, std::string> rows[] = {
      {"plain /path/to file", "plain /path/to file"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"esc \x1b[2J", "esc \\x1b[2J"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del \x7f", "del \\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line\\u2028sep\\u2029"},
      {"dash \xe2\x80\x94 kept, \xc3\xa9 kept", "dash \xe2\x80\x94 kept, \xc3\xa9 kept"},
      {"back\\slash kept", "back\\slash kept"},
      {"lone \xc2 and \xe2\x80", "lone \xc2 and \xe2\x80"},
  };
  for (const auto& [text, escaped] : rows) EXPECT_EQ(escapeControlCharacters(text), escaped) << text;
}

TEST(LogEscape, BothLoggersAndTheProcessLogEscape) {
  auto sink = std::make_shared<CapturingLogSink>();
  const auto previous = common::HelperLog::setSink(sink);
  common::HelperLog::socket().error("Socket: x\ncom.halvorsent.CorvaneHelper[socket] error: forged");
  common::HelperLog::logError("y\rz");
  // Put back before the assertion, which would otherwise leave the capturing sink installed on
  // failure.
  common::HelperLog::setSink(previous);
  ASSERT_EQ(sink->records().size(), 2u);
  EXPECT_EQ(sink->records()[0].text, "Socket: x\\ncom.halvorsent.CorvaneHelper[socket] error: forged");
  EXPECT_EQ(sink->records()[1].text, "y\\rz");

  std::string line;
  const auto writer = setProcessLogWriter([&](const std::string& text) { line = text; });
  processLog("refused: /a\n[CorvaneHelper] forged");
  setProcessLogWriter(writer);
  EXPECT_EQ(line, "[CorvaneHelper] refused: /a\\n[CorvaneHelper] forged");
}

}  // namespace
}  // namespace corvane::platform
