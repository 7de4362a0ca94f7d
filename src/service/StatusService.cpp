/*
 * Answers status and file-information requests by handing each to a free function or to
 * FileIdentityReader, together with the one environment member that work reads through. Thumbnails
 * and image metadata take only the request's own arguments. The service adds no checks or caching,
 * so results and failures reach the caller unchanged.
 */
#include "platform/Result.h"
#include "service/StatusService.h"

#include "platform/fs/CloudDownloadStatus.h"
#include "platform/user/HomeFolders.h"
#include "platform/user/SettingsStore.h"
#include "service/FullDiskAccess.h"
#include "service/Thumbnails.h"

namespace corvane::service {

namespace {

class StandardTextSettings final : public TextSettings {
 public:
  std::optional<std::string> text(std::string_view key) const override {
    return platform::SettingsStore::standard().string(key);
  }
  void setText(std::string_view key, const std::string& value) override {
    platform::ignoreResult(platform::SettingsStore::standard().setString(key, value),
                           "the setting is a hint; the next call writes it again");
  }
};

}  // namespace

TextSettings& standardTextSettings() {
  // Built on the first call and kept until the program ends, so the pointer that system() stores
  // stays valid.
  static StandardTextSettings settings;
  return settings;
}

StatusService::Environment StatusService::Environment::system() {
  // Filled by position, so the order must follow the members of Environment.
  return {&platform::systemHomeFolders(), &standardTextSettings(), &platform::systemCloudDownloadStatus(),
          &FileIdentityReader::systemSource()};
}

bool StatusService::hasFullDiskAccess() const { return service::hasFullDiskAccess(*environment_.homes); }

bool StatusService::acceptPublishedHelperVersion(const std::optional<std::string>& reported) const {
  return service::acceptPublishedHelperVersion(reported, *environment_.settings);
}

std::optional<FileIdentityReader::Identity> StatusService::fileIdentity(const std::string& path) const {
  return FileIdentityReader::read(path, *environment_.identities);
}

std::vector<PathDigest> StatusService::hashFiles(const std::vector<std::string>& paths) const {
  return service::hashFiles(paths, *environment_.downloads);
}

std::optional<std::vector<std::uint8_t>> StatusService::generateThumbnail(const std::string& path,
                                                                         std::int64_t maxPixelSize) const {
  // The namespace is needed: a bare name would find this member, whose parameters match, and
  // recurse without end.
  return service::generateThumbnail(path, maxPixelSize);
}

std::optional<ImageMetadata> StatusService::getImageMetadata(const std::string& path) const {
  return service::getImageMetadata(path);
}

}  // namespace corvane::service
