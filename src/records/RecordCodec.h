// Encoding and decoding of the plain records that cross the socket. A record
// lists its fields once, in a static fields() of (key, member) pairs in field
// order; encoding, decoding and the key set all follow from that list.
//
//   struct GitRootIPC {
//     std::string path;
//     std::optional<std::string> gitRoot;
//     static constexpr auto fields() {
//       return std::make_tuple(field("path", &GitRootIPC::path),
//                              field("gitRoot", &GitRootIPC::gitRoot));
//     }
//   };
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/JsonWriter.h"

namespace corvane::records {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

// A record: a type whose static fields() gives its (key, member) list.
template <class T>
concept Record = requires { T::fields(); };

template <Record R>
constexpr auto fieldsOf() {
  return R::fields();
}

// Enumerations that travel as their raw text provide rawValue/fromRawValue.
template <class T>
concept RawTextEnum = std::is_enum_v<T> && requires(T value, std::string_view text) {
  { rawValue(value) } -> std::convertible_to<std::string_view>;
  { fromRawValue(text, static_cast<T*>(nullptr)) } -> std::same_as<std::optional<T>>;
};

// ---- encoding --------------------------------------------------------------

template <Record R>
void encodeRecord(JsonWriter& writer, const R& record);

inline void encodeValue(JsonWriter& w, const std::string& v) { w.string(v); }
inline void encodeValue(JsonWriter& w, bool v) { w.boolean(v); }
inline void encodeValue(JsonWriter& w, std::int64_t v) { w.integer(v); }
inline void encodeValue(JsonWriter& w, std::int32_t v) { w.integer(v); }
inline void encodeValue(JsonWriter& w, std::uint64_t v) { w.unsignedInteger(v); }
inline void encodeValue(JsonWriter& w, std::uint32_t v) { w.unsignedInteger(v); }
inline void encodeValue(JsonWriter& w, double v) { w.number(v); }
// Bytes travel as one Base64 text, not as an array of numbers.
inline void encodeValue(JsonWriter& w, const std::vector<std::uint8_t>& bytes) { w.base64(bytes); }

template <RawTextEnum E>
void encodeValue(JsonWriter& w, E v) {
  w.string(rawValue(v));
}

template <Record R>
void encodeValue(JsonWriter& w, const R& v) {
  encodeRecord(w, v);
}

template <class T>
void encodeValue(JsonWriter& w, const std::vector<T>& list) {
  w.beginArray();
  for (const auto& element : list) encodeValue(w, element);
  w.endArray();
}

// A set travels as an array, in the set's order.
template <class T>
void encodeValue(JsonWriter& w, const std::set<T>& set) {
  w.beginArray();
  for (const auto& element : set) encodeValue(w, element);
  w.endArray();
}

template <class T>
void encodeMember(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  encodeValue(w, value);
}

// An absent optional member is left out, never written as null.
template <class T>
void encodeMember(JsonWriter& w, std::string_view key, const std::optional<T>& value) {
  if (!value) return;
  w.key(key);
  encodeValue(w, *value);
}

template <Record R>
void encodeRecord(JsonWriter& writer, const R& record) {
  writer.beginObject();
  std::apply([&](const auto&... f) { (encodeMember(writer, f.key, record.*(f.member)), ...); },
             fieldsOf<R>());
  writer.endObject();
}

// ---- decoding --------------------------------------------------------------

template <Record R>
std::optional<R> decodeRecord(const nlohmann::json& json);

inline bool decodeValue(const nlohmann::json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

inline bool decodeValue(const nlohmann::json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

inline bool decodeValue(const nlohmann::json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}

// Whole numbers within the width only. The reader of outside JSON
// (records/JsonReader.h) keeps every number whose exact text is whole and
// within 64 bits as an integer, 3.0 and 1e3 included; a double is therefore
// a fraction or out of range, even when it rounds to a whole value (as
// -9223372036854775809 rounds to -2^63), and never decodes as an integer.
template <class Int>
  requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
bool decodeValue(const nlohmann::json& j, Int& out) {
  using Limits = std::numeric_limits<Int>;
  if (j.is_number_unsigned()) {
    const auto value = j.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(Limits::max())) return false;
    out = static_cast<Int>(value);
    return true;
  }
  if (j.is_number_integer()) {
    const auto value = j.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      if (value < 0 || static_cast<std::uint64_t>(value) > Limits::max()) return false;
    } else {
      if (value < Limits::min() || value > Limits::max()) return false;
    }
    out = static_cast<Int>(value);
    return true;
  }
  return false;
}

template <RawTextEnum E>
bool decodeValue(const nlohmann::json& j, E& out) {
  if (!j.is_string()) return false;
  auto value = fromRawValue(j.get_ref<const std::string&>(), static_cast<E*>(nullptr));
  if (!value) return false;
  out = *value;
  return true;
}

template <Record R>
bool decodeValue(const nlohmann::json& j, R& out) {
  auto value = decodeRecord<R>(j);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// A list fails as a whole when one element fails.
template <class T>
bool decodeValue(const nlohmann::json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  std::vector<T> values;
  values.reserve(j.size());
  for (const auto& element : j) {
    T value{};
    if (!decodeValue(element, value)) return false;
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return true;
}

// A set from an array; repeated elements collapse, one bad element fails it.
template <class T>
bool decodeValue(const nlohmann::json& j, std::set<T>& out) {
  std::vector<T> values;
  if (!decodeValue(j, values)) return false;
  out = std::set<T>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  return true;
}

// Required: present, not null, of the right type.
template <class T>
bool decodeMember(const nlohmann::json& object, std::string_view key, T& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  return decodeValue(*it, out);
}

// Optional: missing or null gives the absent value.
template <class T>
bool decodeMember(const nlohmann::json& object, std::string_view key, std::optional<T>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  T value{};
  if (!decodeValue(*it, value)) return false;
  out = std::move(value);
  return true;
}

template <Record R>
std::optional<R> decodeRecord(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  R record{};
  const bool ok = std::apply(
      [&](const auto&... f) { return (decodeMember(json, f.key, record.*(f.member)) && ...); },
      fieldsOf<R>());
  if (!ok) return std::nullopt;
  return record;
}

// ---- key sets --------------------------------------------------------------

// The record's keys, in field order.
template <Record R>
constexpr auto recordKeys() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                    fieldsOf<R>());
}

// The field position a key text names, or none for any other text.
template <Record R>
constexpr std::optional<std::size_t> recordKeyIndex(std::string_view text) {
  constexpr auto keys = recordKeys<R>();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == text) return i;
  return std::nullopt;
}

// A record's key set as a value: its keys in field order, and the field a key
// text names. It only reads the field list when asked, so a record can hold
// its own key set as a static member:
//   static constexpr KeySet<GitRootIPC> CodingKeys{};
template <class R>
struct KeySet {
  constexpr std::size_t size() const { return recordKeys<R>().size(); }
  // The key text of the field at `position` (below size()).
  constexpr std::string_view operator[](std::size_t position) const { return recordKeys<R>()[position]; }
  // The field position the text names; none for any other text.
  constexpr std::optional<std::size_t> index(std::string_view text) const { return recordKeyIndex<R>(text); }
  constexpr auto keys() const { return recordKeys<R>(); }
};

// Encodes a record on its own, as the wire would carry it.
template <Record R>
std::string encodeToString(const R& record) {
  JsonWriter writer;
  encodeRecord(writer, record);
  return writer.take();
}

}  // namespace corvane::records
