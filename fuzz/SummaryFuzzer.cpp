// The summary file the main application writes: a record decodes whole or
// not at all, and a decoded record survives being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "menubar/model/SummaryPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::menubar;
  const auto summary = decodeSummary(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!summary) return 0;
  const auto again = decodeSummary(encodeSummary(*summary));
  if (!again || !(*again == *summary)) std::abort();
  return 0;
}
