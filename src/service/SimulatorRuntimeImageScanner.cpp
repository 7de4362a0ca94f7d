/*
 * Runs the developer tools as child processes and turns their output into typed values. A scan
 * passes through runXcrun, decodeListing, makeImages and sortBySizeDescending in that order, and a
 * failure in either of the first two is logged and ends it without a result. deleteRuntime starts
 * its own child, because its caller needs the error text rather than a log entry. duSizeInBytes
 * stands apart and reports failure as 0. The functions share no changing state; the tool locations
 * come in with each call.
 */
#include "service/SimulatorRuntimeImageScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/data/DateText.h"
#include "platform/data/Unicode.h"
#include "common/HelperLog.h"

namespace corvane::service {

namespace {

constexpr double kListTimeLimitSeconds = 20;
constexpr double kDeleteTimeLimitSeconds = 120;
constexpr std::size_t kPreviewBytes = 500;

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += ' ';
    text += argument;
  }
  return text;
}

// Reads one member of a listing entry; false with the reason on failure.
template <class T>
bool readMember(const nlohmann::json& entry, const char* key, bool required, std::optional<T>& out,
                const std::string& entryKey, std::string& failure) {
  // A missing member and an explicit null are treated alike. An optional member may be absent,
  // which leaves out empty and counts as success, but if it is present with the wrong type it
  // fails just as a required one does.
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) {
    if (!required) return true;
    failure = std::string("keyNotFound \"") + key + "\" in entry \"" + entryKey + "\"";
    return false;
  }
  bool typed = false;
  if constexpr (std::is_same_v<T, std::string>) {
    typed = it->is_string();
    if (typed) out = it->template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    typed = it->is_boolean();
    if (typed) out = it->template get<bool>();
  } else {
    // A whole number within 64 bits; 3.0 is whole, 3.5 is not.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      // The library's is_number_integer also holds for unsigned values, hence the extra test in
      // the condition; what arrives here is signed and already fits.
      typed = true;
      out = it->template get<std::int64_t>();
    } else if (it->is_number_unsigned()) {
      const auto value = it->template get<std::uint64_t>();
      // The parser stores whole numbers without a minus sign as unsigned, so ordinary sizes take
      // this branch. A value above 9223372036854775807 is refused instead of turning negative in
      // the cast.
      typed = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (typed) out = static_cast<std::int64_t>(value);
    } else if (it->is_number_float()) {
      const double value = it->template get<double>();
      // The upper bound is strict because 2^63 itself does not fit in the signed type, while -2^63
      // does. The range must hold before the cast, which is undefined for a value outside it; NaN
      // fails the comparisons as well.
      typed = value >= -0x1p63 && value < 0x1p63 && std::trunc(value) == value;
      if (typed) out = static_cast<std::int64_t>(value);
    }
  }
  if (!typed) failure = std::string("typeMismatch \"") + key + "\" in entry \"" + entryKey + "\"";
  return typed;
}

// A decimal whole number: an optional sign, then digits only.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so the plus is removed here. The digit test that
  // follows keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code covers empty text and overflow; the end pointer covers leftovers, so "12k" is
  // refused although 12 was read from it.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text becomes empty, which parseDecimal then refuses.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

namespace SimulatorRuntimeImageScanner {

const std::map<std::string, std::string, std::less<>>& platformNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"com.apple.platform.iphonesimulator", "iOS"},
      {"com.apple.platform.appletvsimulator", "tvOS"},
      {"com.apple.platform.watchsimulator", "watchOS"},
      {"com.apple.platform.xrsimulator", "visionOS"},
  };
  return names;
}

std::optional<std::string> runXcrun(const platform::ToolPaths& tools, const std::vector<std::string>& arguments,
                                    double timeoutSeconds) {
  platform::SubprocessRequest request;
  request.executable = tools.xcrun;
  request.arguments = arguments;
  request.captureStandardOutput = true;
  request.captureStandardError = true;
  request.timeLimit = std::chrono::duration<double>(timeoutSeconds);

  auto outcome = platform::runSubprocess(request);
  if (!outcome) {
    common::HelperLog::logError("SimulatorRuntimeImageScanner: launch failed for xcrun " + joined(arguments) +
                                " — " + outcome.error().description);
    return std::nullopt;
  }
  auto& run = *outcome;
  // A child ended by a signal counts as failed whatever its status says.
  if (run.status != 0 || run.endedBySignal) {
    // Error output that is not valid UTF-8 is dropped, which leaves the exit status as the only
    // detail in the log.
    const std::string errorText =
        platform::isValidUtf8(run.standardError) ? platform::trimWhitespaceAndNewlines(run.standardError) : "";
    common::HelperLog::logError("SimulatorRuntimeImageScanner: xcrun " + joined(arguments) + " exited " +
                                std::to_string(run.status) + " — " + errorText);
    return std::nullopt;
  }
  // run is a reference into outcome, so without the move the whole output would be copied.
  return std::move(run.standardOutput);
}

Decoded decodeListing(std::string_view output) {
  // The last argument turns exceptions off: malformed text yields a discarded value, which the
  // next line tests for.
  const auto document = nlohmann::json::parse(output.begin(), output.end(), nullptr, false);
  if (document.is_discarded()) return {std::nullopt, "dataCorrupted: the output is not valid JSON"};
  if (!document.is_object()) return {std::nullopt, "typeMismatch: the listing is not a JSON object"};

  std::vector<RawEntry> entries;
  std::string failure;
  // nlohmann::json keeps object members sorted by key, so the entries come out in key order. The
  // later stable sort keeps that order among images of equal size.
  for (const auto& [key, value] : document.items()) {
    // One unusable entry rejects the whole listing, so a caller gets either all entries or a
    // reason, not a shortened list.
    if (!value.is_object()) return {std::nullopt, "typeMismatch: entry \"" + key + "\" is not a JSON object"};
    std::optional<std::string> identifier, platformIdentifier, version, build;
    std::optional<std::int64_t> sizeBytes;
    std::optional<bool> deletable;
    RawEntry entry;
    // The chain stops at the first member that fails, so failure names that one. Required members
    // go through optional locals because RawEntry holds them as plain values.
    const bool ok = readMember(value, "identifier", true, identifier, key, failure) &&
                    readMember(value, "platformIdentifier", true, platformIdentifier, key, failure) &&
                    readMember(value, "version", true, version, key, failure) &&
                    readMember(value, "build", true, build, key, failure) &&
                    readMember(value, "sizeBytes", true, sizeBytes, key, failure) &&
                    readMember(value, "deletable", true, deletable, key, failure) &&
                    readMember(value, "lastUsedAt", false, entry.lastUsedAt, key, failure) &&
                    readMember(value, "path", false, entry.path, key, failure) &&
                    readMember(value, "mountPath", false, entry.mountPath, key, failure);
    if (!ok) return {std::nullopt, failure};
    // ok guarantees that each required optional was filled, which these dereferences rely on.
    entry.identifier = std::move(*identifier);
    entry.platformIdentifier = std::move(*platformIdentifier);
    entry.version = std::move(*version);
    entry.build = std::move(*build);
    entry.sizeBytes = *sizeBytes;
    entry.deletable = *deletable;
    entries.push_back(std::move(entry));
  }
  return {std::move(entries), {}};
}

SimulatorRuntimeImage makeImage(const RawEntry& raw) {
  SimulatorRuntimeImage image;
  image.identifier = raw.identifier;
  const auto& names = platformNames();
  const auto name = names.find(raw.platformIdentifier);
  // A platform identifier missing from the table is shown as it came, so an unfamiliar platform
  // still appears in the list.
  image.platform = name != names.end() ? name->second : raw.platformIdentifier;
  image.version = raw.version;
  image.build = raw.build;
  image.sizeBytes = raw.sizeBytes;
  image.deletable = raw.deletable;
  if (raw.lastUsedAt) image.lastUsedAt = platform::parseInternetDateTime(*raw.lastUsedAt);
  image.imagePath = raw.path;
  image.mountPath = raw.mountPath;
  return image;
}

std::vector<SimulatorRuntimeImage> makeImages(const std::vector<RawEntry>& entries) {
  std::vector<SimulatorRuntimeImage> images;
  images.reserve(entries.size());
  for (const auto& entry : entries) images.push_back(makeImage(entry));
  return images;
}

void sortBySizeDescending(std::vector<SimulatorRuntimeImage>& images) {
  std::stable_sort(images.begin(), images.end(),
                   [](const SimulatorRuntimeImage& a, const SimulatorRuntimeImage& b) { return a.sizeBytes > b.sizeBytes; });
}

std::optional<std::vector<SimulatorRuntimeImage>> scan(const platform::ToolPaths& tools) {
  const auto output = runXcrun(tools, {"simctl", "runtime", "list", "-j"}, kListTimeLimitSeconds);
  if (!output) return std::nullopt;
  const auto decoded = decodeListing(*output);
  if (!decoded.entries) {
    // Only these first 500 bytes are checked as UTF-8, so a multi-byte character cut at the end
    // also brings up the placeholder with the byte count.
    const std::string_view head = std::string_view(*output).substr(0, kPreviewBytes);
    const std::string preview = platform::isValidUtf8(head)
                                    ? std::string(head)
                                    : "<non-utf8, " + std::to_string(output->size()) + " bytes>";
    common::HelperLog::logError("SimulatorRuntimeImageScanner: JSON decode failed — " + decoded.failure +
                                ". Output preview: " + preview);
    return std::nullopt;
  }
  auto images = makeImages(*decoded.entries);
  sortBySizeDescending(images);
  return images;
}

bool isUUID(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23, which leaves 12
    // digits up to length 36.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> deleteRuntime(const platform::ToolPaths& tools, const std::string& identifier) {
  // Tested before any child is started, so a word or option that simctl would read differently
  // cannot take the identifier's place on the command line.
  if (!isUUID(identifier)) return "Invalid simulator runtime identifier";
  platform::SubprocessRequest request;
  request.executable = tools.xcrun;
  request.arguments = {"simctl", "runtime", "delete", identifier};
  request.captureStandardError = true;  // standard output is not read: the null device
  request.timeLimit = std::chrono::duration<double>(kDeleteTimeLimitSeconds);

  const auto outcome = platform::runSubprocess(request);
  if (!outcome) return outcome.error().description;
  const auto& run = *outcome;
  // None means success here, the reverse of scan, where none means failure.
  if (run.status == 0 && !run.endedBySignal) return std::nullopt;
  std::string errorText =
      platform::isValidUtf8(run.standardError) ? platform::trimWhitespaceAndNewlines(run.standardError) : "";
  // The tool's own words come first; with empty or unreadable error output, status 2 gives "simctl
  // exited with status 2".
  if (!errorText.empty()) return errorText;
  return "simctl exited with status " + std::to_string(run.status);
}

}  // namespace SimulatorRuntimeImageScanner

std::int64_t duSizeInBytes(const platform::ToolPaths& tools, const std::string& path) {
  platform::SubprocessRequest request;
  request.executable = tools.du;
  request.arguments = {"-sk", path};
  request.captureStandardOutput = true;  // errors go to the null device and never stall the walk

  const auto outcome = platform::runSubprocess(request);
  if (!outcome) {
    common::HelperLog::logError("duSizeInBytes: launch failed for " + path + " — " + outcome.error().description);
    return 0;
  }
  const auto& run = *outcome;
  // The exit status is not consulted: du prints a partial total despite
  // unreadable parts, and that total is the best measure there is.
  if (platform::isValidUtf8(run.standardOutput)) {
    std::string_view rest = run.standardOutput;
    const auto start = rest.find_first_not_of('\t');
    if (start != std::string_view::npos) {
      rest.remove_prefix(start);
      // du prints the size, a tab and the path: "2048", a tab and "/Volumes/X" leave "2048" here,
      // which is returned as 2097152 bytes.
      const auto kilobytes = parseDecimal(trimSpacesAndTabs(rest.substr(0, rest.find('\t'))));
      // The largest count that can be multiplied by 1024 without overflow, 9007199254740991;
      // anything beyond it is treated as unparsable.
      constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1024;
      if (kilobytes && *kilobytes <= kLimit && *kilobytes >= -kLimit) return *kilobytes * 1024;
    }
  }
  common::HelperLog::logError("duSizeInBytes: unparsable du output for " + path +
                              ", status=" + std::to_string(run.status));
  // The result does not tell a failure from a folder measured as 0, so callers have to treat 0 as
  // unknown.
  return 0;
}

}  // namespace corvane::service
