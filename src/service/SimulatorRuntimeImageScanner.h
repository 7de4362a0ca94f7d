// The simulator runtime images of the developer tools: listing and deleting
// them through "xcrun simctl", and measuring a folder with "du".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Subprocess.h"

namespace corvane::service {

// One installed runtime image as the developer tools report it.
struct SimulatorRuntimeImage {
  std::string identifier;
  std::string platform;  // display name of the tools' platform identifier
  std::string version;
  std::string build;
  std::int64_t sizeBytes = 0;
  bool deletable = false;
  std::optional<std::int64_t> lastUsedAt;  // seconds since 1970
  std::optional<std::string> imagePath;
  std::optional<std::string> mountPath;

  bool operator==(const SimulatorRuntimeImage&) const = default;
};

namespace SimulatorRuntimeImageScanner {

// One member value of the tools' listing object.
struct RawEntry {
  std::string identifier;
  std::string platformIdentifier;
  std::string version;
  std::string build;
  std::int64_t sizeBytes = 0;
  bool deletable = false;
  std::optional<std::string> lastUsedAt;
  std::optional<std::string> path;
  std::optional<std::string> mountPath;
};

// Tools' platform identifiers to the names people know.
const std::map<std::string, std::string, std::less<>>& platformNames();

// The installed images, largest first; none when the listing did not run,
// ended with a non-zero status or did not decode.
std::optional<std::vector<SimulatorRuntimeImage>> scan(const platform::ToolPaths& tools);

// The child's standard output when it ended with status 0; failures are
// logged on the service logger.
std::optional<std::string> runXcrun(const platform::ToolPaths& tools, const std::vector<std::string>& arguments,
                                    double timeoutSeconds);

// The entries of a listing document, in the document's member order, or the
// reason it does not decode.
struct Decoded {
  std::optional<std::vector<RawEntry>> entries;
  std::string failure;
};
Decoded decodeListing(std::string_view output);

std::vector<SimulatorRuntimeImage> makeImages(const std::vector<RawEntry>& entries);
SimulatorRuntimeImage makeImage(const RawEntry& raw);
// Stable: images of equal size keep their order.
void sortBySizeDescending(std::vector<SimulatorRuntimeImage>& images);

// 36 characters, 8-4-4-4-12 hexadecimal digits joined by "-", either case.
bool isUUID(std::string_view text);

// Deletes one runtime; none means it was deleted, else the error text.
std::optional<std::string> deleteRuntime(const platform::ToolPaths& tools, const std::string& identifier);

}  // namespace SimulatorRuntimeImageScanner

// Allocated bytes below the path as "du -sk" reports them; 0 when nothing
// could be measured.
std::int64_t duSizeInBytes(const platform::ToolPaths& tools, const std::string& path);

}  // namespace corvane::service
