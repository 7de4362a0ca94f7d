/*
 * Compares digests, entries and plans by stamp and canonically equivalent text, and files digests
 * under the composed form of their path.
 */
#include "safety/DuplicateFileRecords.h"

#include "platform/data/Unicode.h"

namespace corvane::records::DuplicateFileSafety {

bool operator==(const Digest& a, const Digest& b) {
  return a.stamp == b.stamp && platform::canonicallyEquivalent(a.hash, b.hash);
}

bool operator==(const Entry& a, const Entry& b) {
  return a.stamp == b.stamp && platform::canonicallyEquivalent(a.path, b.path);
}

bool operator==(const Plan& a, const Plan& b) {
  return a.keep == b.keep && a.remove == b.remove && platform::canonicallyEquivalent(a.hash, b.hash);
}

}  // namespace corvane::records::DuplicateFileSafety

namespace corvane::safety::DuplicateFileSafety {

void setDigest(Digests& digests, const std::string& path, Digest digest) {
  // The composed path is the key and the path as sent travels beside it, so two encodings of one
  // accented name reach the same digest.
  digests.set(platform::nfc(path), path, std::move(digest));
}

const Digest* findDigest(const Digests& digests, const std::string& path) {
  return digests.find(platform::nfc(path));
}

}  // namespace corvane::safety::DuplicateFileSafety
