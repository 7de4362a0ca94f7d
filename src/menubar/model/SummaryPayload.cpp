/*
 * Converts a summary between JSON text and CorvaneSummaryPayload, and locates and reads its file.
 * Decoding is all or nothing: one missing or wrongly typed required member discards the whole
 * summary, while unknown members are ignored. readSummaryFile() gives the same empty result for a
 * file it cannot read and for one it cannot decode, so callers cannot tell the two apart.
 */
#include "menubar/model/SummaryPayload.h"

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/fs/RegularFile.h"

namespace corvane::menubar {

namespace {

using nlohmann::json;

// A JSON number that is a whole value in the signed 64-bit range, as the
// platform's decoder accepts for an integer member (2.0 passes, 2.5 fails).
std::optional<std::int64_t> wholeNumber(const json& value) {
  // nlohmann stores a parsed non-negative integer as unsigned and a negative one as signed, so
  // only the unsigned branch needs a range check: 9223372036854775808 is refused.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // trunc leaves infinity unchanged, so the finite test is needed beside the comparison. 1e3
    // passes as 1000.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // 2^63 is the first double past the range.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Unlike wholeNumber(), this takes fractions too; an integer such as 5 becomes 5.0.
std::optional<double> number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace

std::optional<CorvaneSummaryPayload> decodeSummary(std::string_view text) {
  const auto document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  // A null pointer means the member is absent; a JSON null is a present value. The pointer refers
  // into document and is valid only as long as that lives.
  auto member = [&](const char* name) -> const json* {
    const auto it = document.find(name);
    return it == document.end() ? nullptr : &*it;
  };
  CorvaneSummaryPayload summary;
  // All pairs in one list need the same field type, so the booleans have a loop of their own.
  for (auto [name, field] : {std::pair{"issuesCount", &summary.issuesCount},
                             std::pair{"reclaimableBytes", &summary.reclaimableBytes},
                             std::pair{"updatesCount", &summary.updatesCount}}) {
    const json* value = member(name);
    if (value == nullptr) return std::nullopt;
    const auto whole = wholeNumber(*value);
    if (!whole) return std::nullopt;
    *field = *whole;
  }
  for (auto [name, field] : {std::pair{"isScanning", &summary.isScanning},
                             std::pair{"isCorvaneRunning", &summary.isCorvaneRunning}}) {
    const json* value = member(name);
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    *field = value->get<bool>();
  }
  const json* updatedAt = member("updatedAt");
  if (updatedAt == nullptr) return std::nullopt;
  const auto updated = number(*updatedAt);
  if (!updated) return std::nullopt;
  summary.updatedAt = *updated;
  // The only optional member: absent and null both mean no last scan, but a text here still fails
  // the whole decode.
  if (const json* lastScanAt = member("lastScanAt"); lastScanAt != nullptr && !lastScanAt->is_null()) {
    const auto last = number(*lastScanAt);
    if (!last) return std::nullopt;
    summary.lastScanAt = *last;
  }
  return summary;
}

std::string encodeSummary(const CorvaneSummaryPayload& summary) {
  json document = json::object();
  document["issuesCount"] = summary.issuesCount;
  document["reclaimableBytes"] = summary.reclaimableBytes;
  document["updatesCount"] = summary.updatesCount;
  if (summary.lastScanAt) document["lastScanAt"] = *summary.lastScanAt;
  document["isScanning"] = summary.isScanning;
  document["isCorvaneRunning"] = summary.isCorvaneRunning;
  document["updatedAt"] = summary.updatedAt;
  // nlohmann keeps keys sorted; write them in declaration order instead.
  std::string out = "{";
  bool first = true;
  // A member added to the document above must be named here too, or it is left out of the output.
  for (const char* key : {"issuesCount", "reclaimableBytes", "updatesCount", "lastScanAt",
                          "isScanning", "isCorvaneRunning", "updatedAt"}) {
    // Only lastScanAt can be absent, when the summary holds none.
    if (!document.contains(key)) continue;
    if (!first) out += ',';
    first = false;
    out += json(key).dump() + ':' + document[key].dump();
  }
  return out + '}';
}

std::string summaryFilePath(const platform::GroupContainerLocator& locator,
                            const platform::HomeFolders& homes) {
  return platform::groupContainerPath(platform::kAppGroupIdentifier, locator, homes) + "/" +
         std::string(kSummaryFileName);
}

std::optional<CorvaneSummaryPayload> readSummaryFile(const std::string& path,
                                                     std::size_t sizeLimit) {
  // Anything but a regular file (a FIFO, a device) is refused before a
  // single byte is read; the file may grow while it is read.
  const auto bytes = platform::readRegularFile(path, sizeLimit);
  if (!bytes) return std::nullopt;
  return decodeSummary(*bytes);
}

}  // namespace corvane::menubar
