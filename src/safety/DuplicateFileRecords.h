// The records of the duplicate-file pipeline (records/DuplicateFileRecords.h)
// as the rules see them: their equality, which compares texts as canonically
// equivalent, the digests filed by canonical path, and the two verdicts that
// never leave the helper.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "records/DuplicateFileRecords.h"

namespace corvane::records::DuplicateFileSafety {

// Equal stamps and canonically equivalent texts. Declared in the records'
// own namespace so that `==` finds them wherever these headers are seen.
bool operator==(const Digest& a, const Digest& b);
bool operator==(const Entry& a, const Entry& b);
bool operator==(const Plan& a, const Plan& b);

}  // namespace corvane::records::DuplicateFileSafety

namespace corvane::safety::DuplicateFileSafety {

using records::DuplicateFileSafety::Candidate;
using records::DuplicateFileSafety::Digest;
using records::DuplicateFileSafety::Digests;
using records::DuplicateFileSafety::Discovery;
using records::DuplicateFileSafety::Entry;
using records::DuplicateFileSafety::identityText;
using records::DuplicateFileSafety::Plan;
using records::DuplicateFileSafety::Result;
using records::DuplicateFileSafety::Stamp;
using records::DuplicateFileSafety::Summary;

// Files the digest under the path as sent; a path given again (as
// canonically equivalent text) takes the later digest under its later
// spelling, in the place the path first came.
void setDigest(Digests& digests, const std::string& path, Digest digest);
// The digest of the path or of a canonically equivalent one; none otherwise.
const Digest* findDigest(const Digests& digests, const std::string& path);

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
