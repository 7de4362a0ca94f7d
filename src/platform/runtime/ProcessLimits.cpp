#include "platform/runtime/ProcessLimits.h"

#include <sys/resource.h>

namespace corvane::platform {

void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A refusal leaves the limit as it was, which is all there is to do then.
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace corvane::platform
