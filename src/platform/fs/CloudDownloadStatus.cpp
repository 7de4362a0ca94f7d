/*
 * Hands every caller one shared status object, built on first use.
 */
#include "platform/fs/CloudDownloadStatus.h"

namespace corvane::platform {

CloudDownloadStatus& systemCloudDownloadStatus() {
  static LocalFilesDownloadStatus status;
  return status;
}

}  // namespace corvane::platform
