// The binary property-list format: an 8-byte header, the objects, a table of
// object offsets and a 32-byte trailer. Objects refer to each other by index;
// an object may be referred to from several places, so each is read once and
// shared, and a chain of references that comes back to an object still being
// read is refused.
#include <bit>

#include "platform/formats/PropertyListNode.h"
#include "platform/data/Utf8.h"

namespace corvane::platform::plist {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view data) : data_(data) {}

  NodePtr read() {
    if (data_.size() < kMagic.size() + kTrailerSize || !data_.starts_with(kMagic)) return nullptr;
    const std::size_t trailer = data_.size() - kTrailerSize;
    offsetSize_ = static_cast<unsigned char>(data_[trailer + 6]);
    referenceSize_ = static_cast<unsigned char>(data_[trailer + 7]);
    count_ = number(trailer + 8, 8);
    const std::uint64_t top = number(trailer + 16, 8);
    tableOffset_ = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return nullptr;
    if (count_ == 0 || count_ > kMaxValues || top >= count_) return nullptr;
    // The objects lie between the header and the offset table, which ends
    // where the trailer begins.
    if (tableOffset_ < kMagic.size() || tableOffset_ > trailer) return nullptr;
    if (count_ > (trailer - tableOffset_) / offsetSize_) return nullptr;
    if (referenceSize_ < 8 && count_ > (std::uint64_t{1} << (8 * referenceSize_))) return nullptr;
    objects_.resize(static_cast<std::size_t>(count_));
    reading_.resize(static_cast<std::size_t>(count_));
    return object(top, 0);
  }

 private:
  // A big-endian unsigned number of 1 to 8 bytes; the caller checked the
  // bounds.
  std::uint64_t number(std::size_t at, unsigned width) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
    return value;
  }

  // Bytes left for an object's contents that begin at `at`.
  std::uint64_t room(std::uint64_t at) const { return at <= tableOffset_ ? tableOffset_ - at : 0; }

  // The count in the marker's low half, or the integer object after it when
  // the low half is 0xF. `at` is the marker; `next` becomes the first byte
  // after the count.
  std::optional<std::uint64_t> count(std::uint64_t at, std::uint64_t& next) const {
    const unsigned low = static_cast<unsigned char>(data_[at]) & 0x0F;
    next = at + 1;
    if (low != 0x0F) return low;
    if (room(next) < 1) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(data_[next]);
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return std::nullopt;
    const unsigned width = 1u << (marker & 0x0F);
    if (room(next + 1) < width) return std::nullopt;
    const std::uint64_t value = number(static_cast<std::size_t>(next + 1), width);
    next += 1 + width;
    return value;
  }

  // `units` items of `unitSize` bytes fit after `at`.
  bool fits(std::uint64_t at, std::uint64_t units, std::uint64_t unitSize) const {
    return units <= room(at) / unitSize;
  }

  NodePtr object(std::uint64_t index, std::size_t level) {
    if (index >= count_) return nullptr;
    const auto slot = static_cast<std::size_t>(index);
    if (objects_[slot]) return objects_[slot];
    if (reading_[slot]) return nullptr;  // refers back to itself
    const std::uint64_t at = number(static_cast<std::size_t>(tableOffset_ + index * offsetSize_), offsetSize_);
    if (at < kMagic.size() || at >= tableOffset_) return nullptr;

    reading_[slot] = true;
    NodePtr node = objectAt(at, level);
    reading_[slot] = false;
    objects_[slot] = node;
    return node;
  }

  NodePtr objectAt(std::uint64_t at, std::size_t level) {
    const unsigned marker = static_cast<unsigned char>(data_[static_cast<std::size_t>(at)]);
    const unsigned low = marker & 0x0F;
    Node node;
    switch (marker >> 4) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) return nullptr;  // null and fill are no values
        node.kind = Kind::boolean;
        node.flag = marker == 0x09;
        return makeScalar(std::move(node));
      case 0x1:
        return integerAt(at + 1, low);
      case 0x2:
      case 0x3: {
        if (marker == 0x33) {
          node.kind = Kind::date;
        } else if (marker == 0x22 || marker == 0x23) {
          node.kind = Kind::real;
        } else {
          return nullptr;
        }
        const unsigned width = marker == 0x22 ? 4 : 8;
        if (room(at + 1) < width) return nullptr;
        const std::uint64_t bits = number(static_cast<std::size_t>(at + 1), width);
        node.real = width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                               : std::bit_cast<double>(bits);
        return makeScalar(std::move(node));
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        std::uint64_t begin = 0;
        const auto length = count(at, begin);
        const std::uint64_t unit = (marker >> 4) == 0x6 ? 2 : 1;
        if (!length || !fits(begin, *length, unit)) return nullptr;
        const std::string_view raw = data_.substr(static_cast<std::size_t>(begin),
                                                  static_cast<std::size_t>(*length * unit));
        if ((marker >> 4) == 0x4) {
          node.kind = Kind::data;
          node.bytes.assign(raw);
        } else if ((marker >> 4) == 0x5) {
          node.kind = Kind::string;
          for (const char c : raw)
            if (static_cast<unsigned char>(c) > 0x7F) return nullptr;  // not ASCII
          node.bytes.assign(raw);
        } else {
          node.kind = Kind::string;
          node.bytes = utf8FromUtf16BigEndian(raw);
        }
        return makeScalar(std::move(node));
      }
      case 0x8: {
        const unsigned width = low + 1;
        if (width > 8 || room(at + 1) < width) return nullptr;
        node.kind = Kind::uid;
        node.integer = static_cast<std::int64_t>(number(static_cast<std::size_t>(at + 1), width));
        return makeScalar(std::move(node));
      }
      case 0xA:
      case 0xC:  // a set is read as an array
      case 0xD:
        return containerAt(at, marker >> 4 == 0xD, level);
      default:
        return nullptr;
    }
  }

  NodePtr integerAt(std::uint64_t at, unsigned exponent) {
    if (exponent > 4) return nullptr;
    const unsigned width = 1u << exponent;
    if (room(at) < width) return nullptr;
    Node node;
    node.kind = Kind::integer;
    if (width <= 4) {
      node.integer = static_cast<std::int64_t>(number(static_cast<std::size_t>(at), width));
    } else if (width == 8) {
      node.integer = static_cast<std::int64_t>(number(static_cast<std::size_t>(at), 8));
    } else {
      // 128 bits: only values that fit 64 bits, signed or unsigned.
      const std::uint64_t high = number(static_cast<std::size_t>(at), 8);
      const std::uint64_t value = number(static_cast<std::size_t>(at + 8), 8);
      const bool negative = static_cast<std::int64_t>(value) < 0;
      if (high == 0) {
        node.flag = negative;
      } else if (high != ~std::uint64_t{0} || !negative) {
        return nullptr;
      }
      node.integer = static_cast<std::int64_t>(value);
    }
    return makeScalar(std::move(node));
  }

  NodePtr containerAt(std::uint64_t at, bool dictionary, std::size_t level) {
    if (level >= kMaxDepth) return nullptr;
    std::uint64_t begin = 0;
    const auto size = count(at, begin);
    if (!size || *size > kMaxValues || !fits(begin, *size, (dictionary ? 2 : 1) * std::uint64_t{referenceSize_}))
      return nullptr;
    auto reference = [&](std::uint64_t i) {
      return number(static_cast<std::size_t>(begin + i * referenceSize_), referenceSize_);
    };
    if (!dictionary) {
      std::vector<NodePtr> elements;
      elements.reserve(static_cast<std::size_t>(*size));
      for (std::uint64_t i = 0; i < *size; ++i) {
        auto element = object(reference(i), level + 1);
        if (!element) return nullptr;
        elements.push_back(std::move(element));
      }
      return makeArray(std::move(elements));
    }
    DictionaryBuilder members;
    for (std::uint64_t i = 0; i < *size; ++i) {
      const auto key = object(reference(i), level + 1);
      if (!key || key->kind != Kind::string) return nullptr;
      auto value = object(reference(*size + i), level + 1);
      if (!value) return nullptr;
      members.add(key->bytes, std::move(value));
    }
    return makeDictionary(members.take());
  }

  // UTF-16 code units, big-endian, as UTF-8; a lone surrogate becomes U+FFFD.
  static std::string utf8FromUtf16BigEndian(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    auto unit = [&](std::size_t i) {
      return static_cast<char32_t>((static_cast<unsigned char>(raw[2 * i]) << 8) |
                                   static_cast<unsigned char>(raw[2 * i + 1]));
    };
    const std::size_t units = raw.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
      char32_t scalar = unit(i);
      if (scalar >= 0xD800 && scalar <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        scalar = 0x10000 + ((scalar - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      }
      appendUtf8(text, scalar);  // a lone surrogate becomes U+FFFD
    }
    return text;
  }

  std::string_view data_;
  unsigned offsetSize_ = 0;
  unsigned referenceSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t tableOffset_ = 0;
  std::vector<NodePtr> objects_;
  std::vector<bool> reading_;
};

}  // namespace

NodePtr parseBinary(std::string_view bytes) { return BinaryReader(bytes).read(); }

}  // namespace corvane::platform::plist
