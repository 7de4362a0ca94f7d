/*
 * Supplies one shared store that lists no versions: otherVersions answers nullopt, which differs
 * from an empty list, and remove fails with ENOTSUP through fileWriteError, naming the version's
 * own path rather than the document's.
 */
#include "platform/fs/DocumentVersionStore.h"

#include <cerrno>

namespace corvane::platform {

namespace {

class AbsentDocumentVersionStore final : public DocumentVersionStore {
 public:
  std::optional<std::vector<StoredDocumentVersion>> otherVersions(const std::string&) const override {
    return std::nullopt;
  }
  Status remove(const std::string&, const StoredDocumentVersion& version) const override {
    // Never reached through otherVersions; refuse rather than pretend.
    return fileWriteError(ENOTSUP, version.path);
  }
};

}  // namespace

const DocumentVersionStore& systemDocumentVersionStore() {
  static const AbsentDocumentVersionStore store;
  return store;
}

}  // namespace corvane::platform
