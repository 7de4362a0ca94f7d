// The summary file the main application writes into the group container:
// its record, its location and a reader that cannot be made to hang.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user/GroupContainer.h"
#include "platform/user/HomeFolders.h"

namespace corvane::menubar {

struct CorvaneSummaryPayload {
  std::int64_t issuesCount = 0;
  std::int64_t reclaimableBytes = 0;
  std::int64_t updatesCount = 0;
  std::optional<double> lastScanAt;  // seconds since 1970; none: never scanned
  bool isScanning = false;
  bool isCorvaneRunning = false;
  double updatedAt = 0;  // seconds since 1970

  friend bool operator==(const CorvaneSummaryPayload&, const CorvaneSummaryPayload&) = default;
};

inline constexpr std::string_view kSummaryFileName = "corvane-summary.json";

// The whole record or none: malformed JSON, a missing required member, a
// member of the wrong JSON type or an integer that is not a whole number in
// the signed 64-bit range fails it. Unknown members are ignored; a null
// lastScanAt counts as absent.
std::optional<CorvaneSummaryPayload> decodeSummary(std::string_view json);
// Members in declaration order, lastScanAt left out when absent.
std::string encodeSummary(const CorvaneSummaryPayload& summary);

// The group container folder + "/corvane-summary.json".
std::string summaryFilePath(const platform::GroupContainerLocator& locator,
                            const platform::HomeFolders& homes);

// Larger files are not a summary the main application wrote.
inline constexpr std::size_t kSummaryFileSizeLimit = 1 << 20;

// Reads and decodes the file; none when it is missing, not a regular file
// (a FIFO or a device is never waited on), larger than the limit,
// unreadable or not a valid record.
std::optional<CorvaneSummaryPayload> readSummaryFile(const std::string& path,
                                                     std::size_t sizeLimit = kSummaryFileSizeLimit);

}  // namespace corvane::menubar
