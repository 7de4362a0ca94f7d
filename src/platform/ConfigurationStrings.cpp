/*
 * Gives callers one shared NoConfigurationStrings object, built on first use.
 */
#include "platform/ConfigurationStrings.h"

namespace corvane::platform {

const ConfigurationStrings& systemConfigurationStrings() {
  static const NoConfigurationStrings strings;
  return strings;
}

}  // namespace corvane::platform
