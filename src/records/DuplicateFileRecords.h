// The records of the duplicate-file pipeline as they cross the socket: what
// discovery lists, what a digest carries, the cleanup plans the client sends
// back and the outcome of a cleanup. One member per field, in field order,
// every member required; the digests of a request travel as one object keyed
// by path.
//
// Digest, Entry and Plan compare their texts as canonically equivalent, which
// takes the platform's Unicode tables: their equality lives with the rules, in
// safety/DuplicateFileRecords.h.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/RecordCodec.h"

namespace corvane::records::DuplicateFileSafety {

// What the file system says about one open regular file at one moment.
struct Stamp {
  std::int64_t device = 0;  // the full dev_t, carried signed
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanos = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanos = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;

  static constexpr auto fields() {
    using S = Stamp;
    return std::make_tuple(field("device", &S::device), field("inode", &S::inode), field("size", &S::size),
                           field("modifiedSeconds", &S::modifiedSeconds), field("modifiedNanos", &S::modifiedNanos),
                           field("changedSeconds", &S::changedSeconds), field("changedNanos", &S::changedNanos));
  }
};

// "<device>:<inode>", device signed and inode unsigned, in decimal.
std::string identityText(const Stamp& stamp);

struct Digest {
  std::string hash;  // 64 lower-case hexadecimal digits
  Stamp stamp;       // the stamp the digest was computed under

  static constexpr auto fields() { return std::make_tuple(field("hash", &Digest::hash), field("stamp", &Digest::stamp)); }
};

struct Entry {
  std::string path;
  Stamp stamp;

  static constexpr auto fields() { return std::make_tuple(field("path", &Entry::path), field("stamp", &Entry::stamp)); }
};

// One group of identical files: one copy kept, the others to the Trash.
struct Plan {
  std::string hash;
  Entry keep;
  std::vector<Entry> remove;

  static constexpr auto fields() {
    return std::make_tuple(field("hash", &Plan::hash), field("keep", &Plan::keep), field("remove", &Plan::remove));
  }
};

struct Result {
  std::vector<std::string> deletedPaths;
  std::vector<std::string> refusedPaths;

  static constexpr auto fields() {
    return std::make_tuple(field("deletedPaths", &Result::deletedPaths), field("refusedPaths", &Result::refusedPaths));
  }
};

struct Summary {
  std::int64_t inspected = 0;
  std::int64_t hashed = 0;  // discovery never hashes
  std::int64_t sizeExcluded = 0;
  std::int64_t tooLarge = 0;
  std::int64_t unreadable = 0;
  std::int64_t unverifiedProject = 0;
  bool truncated = false;
  friend bool operator==(const Summary&, const Summary&) = default;

  static constexpr auto fields() {
    using S = Summary;
    return std::make_tuple(field("inspected", &S::inspected), field("hashed", &S::hashed),
                           field("sizeExcluded", &S::sizeExcluded), field("tooLarge", &S::tooLarge),
                           field("unreadable", &S::unreadable), field("unverifiedProject", &S::unverifiedProject),
                           field("truncated", &S::truncated));
  }
};

struct Candidate {
  std::string path;
  std::int64_t size = 0;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &Candidate::path), field("size", &Candidate::size));
  }
};

struct Discovery {
  std::vector<Candidate> files;
  Summary summary;
  bool accessLimited = false;  // never set by the helper

  static constexpr auto fields() {
    return std::make_tuple(field("files", &Discovery::files), field("summary", &Discovery::summary),
                           field("accessLimited", &Discovery::accessLimited));
  }
};

// The digests of one request, keyed by path as sent and kept in the order
// the paths first came. Each path is filed under a key the caller gives (the
// rules give its canonical composition): a path whose key is already there
// takes that entry's place with the later digest under its later spelling.
class Digests {
 public:
  void set(const std::string& key, const std::string& path, Digest digest);
  const std::vector<std::pair<std::string, Digest>>& entries() const { return entries_; }
  const Digest* find(const std::string& key) const;

 private:
  std::vector<std::pair<std::string, Digest>> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // key -> entry
};

}  // namespace corvane::records::DuplicateFileSafety

namespace corvane::records {

// One member per path, in the order the paths first came.
inline void encodeValue(JsonWriter& w, const DuplicateFileSafety::Digests& digests) {
  w.beginObject();
  for (const auto& [path, digest] : digests.entries()) encodeMember(w, path, digest);
  w.endObject();
}

}  // namespace corvane::records
