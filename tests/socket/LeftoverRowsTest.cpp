// The cursor's finiteness, which JSON text cannot reach: a number beyond the
// range of a double is refused by the request parser before any row runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "socket/CommandRows.h"

namespace corvane::socket {
namespace {

TEST(TemporaryLeftoverPageRow, NonFiniteCursorTimesAreRefused) {
  for (const double time : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::nan("")}) {
    const Request request = {{"command", "temporaryLeftoverPage"},
                             {"bundleId", "com.openai.codex"},
                             {"appPath", "/nonexistent-corvane/Codex.app"},
                             {"after", {{"name", "a"}, {"modifiedAt", time}}}};
    const auto response = rows::temporaryLeftoverPage("temporaryLeftoverPage", request);
    EXPECT_EQ(response.error, "Invalid temporary file cursor") << time;
    EXPECT_FALSE(response.success);
  }
}

}  // namespace
}  // namespace corvane::socket
