/*
 * Filters a reported version before storing it, so that text which does not parse or repeats the
 * stored value causes no write.
 */
#include "service/PublishedVersion.h"

#include "common/VersionComponents.h"

namespace corvane::service {

bool acceptPublishedHelperVersion(const std::optional<std::string>& reported, TextSettings& settings) {
  if (!reported || !common::parseVersionComponents(*reported)) return false;
  if (settings.text(kPublishedVersionKey) == *reported) return false;
  settings.setText(kPublishedVersionKey, *reported);
  return true;
}

}  // namespace corvane::service
