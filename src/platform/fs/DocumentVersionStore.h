// The store of earlier versions that the system keeps for a document. Linux
// has no such store: its default keeps no version list for any document, so
// nothing is ever listed or removed. Tests supply a store of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/fs/FileError.h"

namespace corvane::platform {

// One stored version of a document.
struct StoredDocumentVersion {
  std::string path;                        // where the version's file lies
  std::optional<std::int64_t> modifiedAt;  // seconds since 1970
};

class DocumentVersionStore {
 public:
  virtual ~DocumentVersionStore() = default;
  // The document's other (stored) versions; none when the store keeps no
  // version list for it.
  virtual std::optional<std::vector<StoredDocumentVersion>> otherVersions(const std::string& documentPath) const = 0;
  // Removes one version from the store.
  virtual Status remove(const std::string& documentPath, const StoredDocumentVersion& version) const = 0;
};

// The store of this system: no version list for any document.
const DocumentVersionStore& systemDocumentVersionStore();

}  // namespace corvane::platform
