// The values of a property list as the reader keeps them, and the two file
// formats. Property lists arrive from disk, written by any program, so both
// readers are bounded: containers nest at most kMaxDepth deep, a list holds
// at most kMaxValues values (a value that a binary list shares between
// several parents counts once per parent), and every length and offset is
// checked against the bytes that are really there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::platform::plist {

inline constexpr std::size_t kMaxDepth = 512;
inline constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 20;

struct Node;
using NodePtr = std::shared_ptr<const Node>;

enum class Kind : std::uint8_t { dictionary, array, string, boolean, integer, real, date, data, uid };

struct Node {
  Kind kind = Kind::string;
  // boolean: its value; integer: the value is unsigned and above INT64_MAX
  // (`integer` then holds its bits).
  bool flag = false;
  // Containers nested in this value, itself included (0 for a scalar).
  std::uint16_t depth = 0;
  // Values in this value's tree, itself included, a shared value counted
  // once per parent; saturates just above kMaxValues.
  std::uint64_t weight = 1;
  std::int64_t integer = 0;  // integer, uid
  double real = 0;           // real; date: seconds since 2001-01-01 00:00:00 UTC
  std::string bytes;         // string (UTF-8, may hold NUL) or data
  std::vector<NodePtr> elements;                         // array
  std::vector<std::pair<std::string, NodePtr>> members;  // dictionary: file order, unique keys
};

NodePtr makeScalar(Node node);
// Null when the container would break the limits.
NodePtr makeArray(std::vector<NodePtr> elements);
// Keys must be unique (see DictionaryBuilder).
NodePtr makeDictionary(std::vector<std::pair<std::string, NodePtr>> members);

// Collects dictionary members; a key given again replaces the earlier value
// in its place, as a dictionary that is read key by key would.
class DictionaryBuilder {
 public:
  void add(std::string key, NodePtr value);
  std::vector<std::pair<std::string, NodePtr>> take() { return std::move(members_); }

 private:
  std::vector<std::pair<std::string, NodePtr>> members_;
  std::unordered_map<std::string, std::size_t> index_;  // once there are many
};

// Null when the bytes are not a list of that format within the limits.
NodePtr parseBinary(std::string_view bytes);
NodePtr parseXml(std::string_view bytes);

// The list as an XML document; none when some text cannot be written in XML
// (control characters), a date lies outside the years 1 to 9999 or the
// document would exceed `limit` bytes.
std::optional<std::string> writeXml(const Node& root, std::size_t limit);

// Seconds since 2001-01-01 UTC for a civil date and time; the reverse.
std::int64_t secondsSinceReference(int year, unsigned month, unsigned day, int hour, int minute, int second);
struct CivilTime {
  int year;
  unsigned month, day;
  int hour, minute, second;
};
std::optional<CivilTime> civilTime(double secondsSinceReference);

}  // namespace corvane::platform::plist
