// The outcome of a deletion request: what was deleted, what failed and how
// many bytes went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::service {

struct DeletionResult {
  bool ok = true;  // exactly when errors is empty
  std::vector<std::string> deletedPaths;  // as received, in request order
  std::vector<std::string> errors;        // one text per failed path
  std::int64_t freedSpace = 0;
};

}  // namespace corvane::service
