#include "service/PublishedVersion.h"

#include "menubar/model/VersionComponents.h"

namespace corvane::service {

bool acceptPublishedHelperVersion(const std::optional<std::string>& reported, TextSettings& settings) {
  if (!reported || !menubar::parseVersionComponents(*reported)) return false;
  if (settings.text(kPublishedVersionKey) == *reported) return false;
  settings.setText(kPublishedVersionKey, *reported);
  return true;
}

}  // namespace corvane::service
