// Whether a file's content is on this machine. Cloud placeholders must never
// be read (reading one would start a download); Linux has none, so the
// production answer is always "downloaded".
#pragma once

#include <string>

namespace corvane::platform {

class CloudDownloadStatus {
 public:
  virtual ~CloudDownloadStatus() = default;
  // True only for a placeholder whose content has not been downloaded. A
  // status that cannot be read counts as downloaded.
  virtual bool isNotDownloaded(const std::string& path) const = 0;
};

class LocalFilesDownloadStatus final : public CloudDownloadStatus {
 public:
  bool isNotDownloaded(const std::string&) const override { return false; }
};

CloudDownloadStatus& systemCloudDownloadStatus();

}  // namespace corvane::platform
