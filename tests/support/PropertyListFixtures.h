// Property lists for tests: a builder of binary lists object by object
// (also lists no writer would make), lists nested very deep, and lists
// written and read by libplist, an independent second opinion on the
// helper's own reader and writer.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

inline std::string xmlDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

// Builds binary lists object by object, including lists no writer makes.
struct BinaryList {
  std::vector<std::string> objects;
  unsigned referenceSize = 1;
  unsigned offsetSize = 4;
  std::uint64_t top = 0;
  std::optional<std::uint64_t> count;         // the trailer's object count
  std::optional<std::uint64_t> tableOffset;   // the trailer's table offset
  std::map<std::size_t, std::uint64_t> offsetOverrides;

  static std::string bigEndian(std::uint64_t value, unsigned width) {
    std::string bytes(width, '\0');
    for (unsigned i = 0; i < width; ++i) bytes[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  }
  static std::string marker(unsigned kind, std::uint64_t size) {
    if (size < 15) return std::string(1, static_cast<char>((kind << 4) | size));
    return std::string(1, static_cast<char>((kind << 4) | 0xF)) + "\x13" + bigEndian(size, 8);
  }
  std::string refs(std::initializer_list<std::uint64_t> indexes) const {
    std::string bytes;
    for (auto index : indexes) bytes += bigEndian(index, referenceSize);
    return bytes;
  }
  std::size_t add(std::string object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }
  std::size_t ascii(const std::string& text) { return add(marker(0x5, text.size()) + text); }
  std::size_t array(std::initializer_list<std::uint64_t> elements) {
    return add(marker(0xA, elements.size()) + refs(elements));
  }
  std::size_t dictionary(std::initializer_list<std::uint64_t> keys, std::initializer_list<std::uint64_t> values) {
    return add(marker(0xD, keys.size()) + refs(keys) + refs(values));
  }

  std::string bytes() const {
    std::string data = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
      offsets.push_back(data.size());
      data += object;
    }
    const std::uint64_t table = data.size();
    for (std::size_t i = 0; i < offsets.size(); ++i)
      data += bigEndian(offsetOverrides.contains(i) ? offsetOverrides.at(i) : offsets[i], offsetSize);
    data += std::string(6, '\0');
    data += static_cast<char>(offsetSize);
    data += static_cast<char>(referenceSize);
    data += bigEndian(count.value_or(objects.size()), 8);
    data += bigEndian(top, 8);
    data += bigEndian(tableOffset.value_or(table), 8);
    return data;
  }
};

// { "Label": [[[ ... "leaf" ... ]]] } with `levels` arrays.
inline std::string deepBinary(std::size_t levels) {
  BinaryList list;
  list.referenceSize = 4;
  list.dictionary({1}, {2});
  list.ascii("Label");
  for (std::size_t i = 0; i < levels; ++i)
    list.add(BinaryList::marker(0xA, 1) + BinaryList::bigEndian(3 + i, 4));
  list.ascii("leaf");
  return list.bytes();
}

inline std::string deepXml(std::size_t levels) {
  std::string body = "<dict><key>Label</key>";
  for (std::size_t i = 0; i < levels; ++i) body += "<array>";
  body += "<string>leaf</string>";
  for (std::size_t i = 0; i < levels; ++i) body += "</array>";
  return xmlDocument(body + "</dict>");
}

enum class PlistFormat { xml, binary };

// The list's bytes as libplist writes them; the list stays the caller's.
inline std::string libplistBytes(plist_t list, PlistFormat format) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::xml) plist_to_xml(list, &bytes, &length);
  else plist_to_bin(list, &bytes, &length);
  std::string data(bytes != nullptr ? bytes : "", length);
  std::free(bytes);
  return data;
}

// The list libplist reads from bytes of either format, re-written in
// `format`; "unreadable" when libplist cannot read it.
inline std::string libplistConverted(const std::string& bytes, PlistFormat format) {
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return "unreadable";
  std::string converted = libplistBytes(root, format);
  plist_free(root);
  return converted;
}

}  // namespace corvane::testing
