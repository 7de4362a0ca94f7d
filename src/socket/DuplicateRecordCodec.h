// The JSON form of the duplicate-file records: one member per field, in
// field order, every member required; the digests of a request travel as
// one object keyed by path.
#pragma once

#include "safety/DuplicateFileRecords.h"
#include "records/RecordCodec.h"

namespace corvane::records {

namespace duplicates = safety::DuplicateFileSafety;

// Each specialization pairs the JSON name of a member with a pointer to the C++ member that holds
// it and returns the pairs as one constexpr tuple, so a record's wire form is data and not
// hand-written encoding code. The quoted texts are the wire format: renaming a C++ member changes
// only the pointer, while changing a text changes what the other side must send or accept. Digests
// is the exception, with an encodeValue overload of its own because its keys are paths. That
// overload must be declared before the response encoder's template that calls records::encodeValue
// by its qualified name.
template <>
struct RecordFields<duplicates::Stamp> {
  static constexpr auto fields() {
    using S = duplicates::Stamp;
    // Seconds and nanoseconds stay separate numbers: joined into one count of nanoseconds, a
    // present-day time of about 1.7e18 would pass 2^53 and lose digits in a reader that keeps
    // numbers as doubles.
    return std::make_tuple(field("device", &S::device), field("inode", &S::inode), field("size", &S::size),
                           field("modifiedSeconds", &S::modifiedSeconds), field("modifiedNanos", &S::modifiedNanos),
                           field("changedSeconds", &S::changedSeconds), field("changedNanos", &S::changedNanos));
  }
};

template <>
struct RecordFields<duplicates::Digest> {
  static constexpr auto fields() {
    return std::make_tuple(field("hash", &duplicates::Digest::hash), field("stamp", &duplicates::Digest::stamp));
  }
};

template <>
struct RecordFields<duplicates::Entry> {
  static constexpr auto fields() {
    return std::make_tuple(field("path", &duplicates::Entry::path), field("stamp", &duplicates::Entry::stamp));
  }
};

template <>
struct RecordFields<duplicates::Plan> {
  static constexpr auto fields() {
    using P = duplicates::Plan;
    return std::make_tuple(field("hash", &P::hash), field("keep", &P::keep), field("remove", &P::remove));
  }
};

template <>
struct RecordFields<duplicates::Result> {
  static constexpr auto fields() {
    using R = duplicates::Result;
    return std::make_tuple(field("deletedPaths", &R::deletedPaths), field("refusedPaths", &R::refusedPaths));
  }
};

template <>
struct RecordFields<duplicates::Summary> {
  static constexpr auto fields() {
    using S = duplicates::Summary;
    // A counter added to the struct stays out of the JSON until it is listed here; once listed,
    // text without it no longer satisfies the record.
    return std::make_tuple(field("inspected", &S::inspected), field("hashed", &S::hashed),
                           field("sizeExcluded", &S::sizeExcluded), field("tooLarge", &S::tooLarge),
                           field("unreadable", &S::unreadable), field("unverifiedProject", &S::unverifiedProject),
                           field("truncated", &S::truncated));
  }
};

template <>
struct RecordFields<duplicates::Candidate> {
  static constexpr auto fields() {
    return std::make_tuple(field("path", &duplicates::Candidate::path), field("size", &duplicates::Candidate::size));
  }
};

template <>
struct RecordFields<duplicates::Discovery> {
  static constexpr auto fields() {
    using D = duplicates::Discovery;
    return std::make_tuple(field("files", &D::files), field("summary", &D::summary),
                           field("accessLimited", &D::accessLimited));
  }
};

// One member per path, in the order the paths first came.
inline void encodeValue(JsonWriter& w, const duplicates::Digests& digests) {
  w.beginObject();
  // The path itself becomes the key: entries for /a and /b give
  // {"/a":{"hash":…,"stamp":…},"/b":{…}}, and no entries give {}.
  for (const auto& [path, digest] : digests.entries()) encodeMember(w, path, digest);
  w.endObject();
}

}  // namespace corvane::records
