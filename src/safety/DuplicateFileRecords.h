// The records of the duplicate-file pipeline: what discovery lists, what a
// digest carries, the cleanup plans the client sends back and the outcome
// of a cleanup, with the two verdicts that never leave the helper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::safety::DuplicateFileSafety {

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
};

// "<device>:<inode>", device signed and inode unsigned, in decimal.
std::string identityText(const Stamp& stamp);

struct Digest {
  std::string hash;  // 64 lower-case hexadecimal digits
  Stamp stamp;       // the stamp the digest was computed under
  friend bool operator==(const Digest& a, const Digest& b);
};

struct Entry {
  std::string path;
  Stamp stamp;
  friend bool operator==(const Entry& a, const Entry& b);
};

// One group of identical files: one copy kept, the others to the Trash.
struct Plan {
  std::string hash;
  Entry keep;
  std::vector<Entry> remove;
  friend bool operator==(const Plan& a, const Plan& b);
};

struct Result {
  std::vector<std::string> deletedPaths;
  std::vector<std::string> refusedPaths;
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
};

struct Candidate {
  std::string path;
  std::int64_t size = 0;
};

struct Discovery {
  std::vector<Candidate> files;
  Summary summary;
  bool accessLimited = false;  // never set by the helper
};

// The digests of one request, keyed by path as sent and kept in the order
// the paths first came; a path given again (as canonically equivalent text)
// takes the later digest under its later spelling.
class Digests {
 public:
  void set(const std::string& path, Digest digest);
  const std::vector<std::pair<std::string, Digest>>& entries() const { return entries_; }
  const Digest* find(const std::string& path) const;

 private:
  std::vector<std::pair<std::string, Digest>> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // composed path -> entry
};

// Why one file was not hashed, kept or moved.
enum class Refusal { unsafe, unreadable, changed, cancelled };

// Whether a file lies inside a software project.
enum class ProjectStatus { clear, project, unknown };

// A value or the refusal that stood in its way.
template <class T>
class [[nodiscard]] Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Checked(Refusal refusal) : refusal_(refusal) {}  // NOLINT
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  Refusal refusal() const { return refusal_; }

 private:
  std::optional<T> value_;
  Refusal refusal_ = Refusal::unsafe;
};

// No refusal means the check passed.
using Verdict = std::optional<Refusal>;

}  // namespace corvane::safety::DuplicateFileSafety
