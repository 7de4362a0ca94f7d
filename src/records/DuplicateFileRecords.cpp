/*
 * Formats a file identity and keeps digests in a vector, found through a map from key to position.
 */
#include "records/DuplicateFileRecords.h"

namespace corvane::records::DuplicateFileSafety {

std::string identityText(const Stamp& stamp) {
  return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

void Digests::set(const std::string& key, const std::string& path, Digest digest) {
  // For a new key, the size before appending is its position.
  auto [at, added] = index_.try_emplace(key, entries_.size());
  if (added) {
    entries_.emplace_back(path, std::move(digest));
  } else {
    entries_[at->second] = {path, std::move(digest)};
  }
}

// A later set may move or overwrite the digest pointed to.
const Digest* Digests::find(const std::string& key) const {
  const auto at = index_.find(key);
  return at == index_.end() ? nullptr : &entries_[at->second].second;
}

}  // namespace corvane::records::DuplicateFileSafety
