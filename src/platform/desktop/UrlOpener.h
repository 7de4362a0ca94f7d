// Opening a URL with the desktop's default handler for its scheme, the way
// a user's click would, without a shell.
#pragma once

#include <string>

namespace corvane::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when a handler took the URL; false for a text that is not a URL,
  // a scheme without a handler, or a failed launch.
  virtual bool open(const std::string& url) = 0;
};

// GIO's default application for the URL's scheme.
class GioUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

UrlOpener& systemUrlOpener();

// The file URL of an absolute path, its bytes percent-encoded where URLs
// need it; "" for a relative path.
std::string fileUrl(const std::string& path);

}  // namespace corvane::platform
