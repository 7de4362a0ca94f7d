/*
 * Lifts the soft limit on open descriptors up to the hard one, a step that needs no privilege.
 */
#include "platform/runtime/ProcessLimits.h"

#include <sys/resource.h>

#include "platform/Result.h"

namespace corvane::platform {

void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ignoreResult(::setrlimit(RLIMIT_NOFILE, &limit),
               "a refusal leaves the limit as it was, which is all there is to do then");
}

}  // namespace corvane::platform
