// The status and file-information work: the Full Disk Access probe, the
// published helper version, file identities, content digests, thumbnails and
// image metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/FileHashing.h"
#include "service/FileIdentityReader.h"
#include "service/ImageMetadata.h"
#include "service/PublishedVersion.h"

namespace corvane::platform {
class CloudDownloadStatus;
class HomeFolders;
}  // namespace corvane::platform

namespace corvane::service {

// The helper's standard settings, read and written afresh on every call.
TextSettings& standardTextSettings();

class StatusService {
 public:
  // What the status and file information are read through. Every member is
  // set and outlives the service.
  struct Environment {
    const platform::HomeFolders* homes;
    TextSettings* settings;
    const platform::CloudDownloadStatus* downloads;
    const FileIdentityReader::Source* identities;

    // The production layer.
    static Environment system();
  };

  explicit StatusService(Environment environment) : environment_(environment) {}

  bool hasFullDiskAccess() const;
  // Remembers the version the main application reports (see
  // acceptPublishedHelperVersion); true when it wrote.
  bool acceptPublishedHelperVersion(const std::optional<std::string>& reported) const;
  std::optional<FileIdentityReader::Identity> fileIdentity(const std::string& path) const;
  std::vector<PathDigest> hashFiles(const std::vector<std::string>& paths) const;
  std::optional<std::vector<std::uint8_t>> generateThumbnail(const std::string& path, std::int64_t maxPixelSize) const;
  std::optional<ImageMetadata> getImageMetadata(const std::string& path) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
