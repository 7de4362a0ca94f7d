#include "safety/DuplicateFileRecords.h"

#include "platform/data/Unicode.h"

namespace corvane::safety::DuplicateFileSafety {

std::string identityText(const Stamp& stamp) {
  return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

bool operator==(const Digest& a, const Digest& b) {
  return a.stamp == b.stamp && platform::canonicallyEquivalent(a.hash, b.hash);
}

bool operator==(const Entry& a, const Entry& b) {
  return a.stamp == b.stamp && platform::canonicallyEquivalent(a.path, b.path);
}

bool operator==(const Plan& a, const Plan& b) {
  return a.keep == b.keep && a.remove == b.remove && platform::canonicallyEquivalent(a.hash, b.hash);
}

void Digests::set(const std::string& path, Digest digest) {
  auto [at, added] = index_.try_emplace(platform::nfc(path), entries_.size());
  if (added) {
    entries_.emplace_back(path, std::move(digest));
  } else {
    entries_[at->second] = {path, std::move(digest)};
  }
}

const Digest* Digests::find(const std::string& path) const {
  const auto at = index_.find(platform::nfc(path));
  return at == index_.end() ? nullptr : &entries_[at->second].second;
}

}  // namespace corvane::safety::DuplicateFileSafety
