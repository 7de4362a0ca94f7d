// The XML property-list format: reading a document of UTF-8 text, and
// writing one. The reader knows exactly the elements of the format; an
// unknown element, text that is not UTF-8 or not allowed in XML, an unknown
// entity or anything after the value makes the whole document unreadable.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/formats/PropertyListNode.h"
#include "platform/data/Utf8.h"

namespace corvane::platform::plist {

namespace {

// The four characters XML counts as white space, compared directly so the locale plays no part.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up count as name characters without being decoded, which is why the cast to
// unsigned matters where char is signed. A name made of them still gets nowhere as an element,
// because the reader compares element names with the few it knows.
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A character that XML 1.0 allows in a document.
bool isXmlChar(char32_t c) {
  // NUL and most other control characters fall outside these ranges, as do surrogates, U+FFFE and
  // U+FFFF. The reader and the writer share this test, so a string from a binary list that holds a
  // NUL has no XML form.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 scalar at `at` (advancing it); none when the bytes are
// not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> nextScalar(std::string_view text, std::size_t& at) {
  // The caller must make sure that `at` is inside the text, since the lead byte is read unchecked.
  // On failure `at` stays where it was.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t scalar = 0;
  // The smallest scalar that needs this many bytes. C0 AF would decode to 0x2F, which is below
  // 0x80 and therefore an overlong form, refused at the end.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, scalar = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, scalar = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, scalar = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is never read past
  // it.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E2 82 AC the scalar goes from 0x2 to 0x82 and then
    // to 0x20AC, the euro sign.
    scalar = (scalar << 6) | (byte(at + i) & 0x3F);
  }
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
  at += length;
  return scalar;
}

// Whether the bytes are UTF-8 made only of characters XML allows.
bool isXmlText(std::string_view text) {
  // nextScalar advances `at`, so the loop has no step of its own. Empty text passes.
  for (std::size_t at = 0; at < text.size();) {
    const auto scalar = nextScalar(text, at);
    if (!scalar || !isXmlChar(*scalar)) return false;
  }
  return true;
}


// Used for numbers and dates only; strings and keys keep their outer white space because it
// belongs to the value.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Also the answer for '=' and white space, which decodeBase64 handles before it asks.
  return -1;
}

// Base64 with white space anywhere and optional padding at the end.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string bytes;
  std::uint32_t buffer = 0;
  // Bits in the buffer not yet written out. The count runs 6, 4, 2, 0 over a group of four
  // characters; older bits shifted out at the top of the buffer have already been used.
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base64Value(c);
    // Once a '=' has been seen, only further '=' and white space may follow.
    if (value < 0 || padding > 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // "TWE=" gives the values 19, 22 and 4. After the second there are 12 bits, so 0x4D goes out
    // and 4 bits stay; after the third there are 10, so 0x61 goes out and 2 bits stay. The result
    // is "Ma".
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Six leftover bits mean a last group of a single character, which cannot make up a byte. Four
  // or two leftover bits are the normal rest of a group of two or three characters and are
  // dropped.
  if (padding > 2 || bits >= 6) return std::nullopt;
  return bytes;
}

std::optional<Node> parseInteger(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  // The sign is taken off here because from_chars reads an unsigned magnitude and accepts neither
  // sign. A second sign therefore fails the parse.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs at least one digit after it: a bare "0x" stays decimal and is refused at the
  // 'x'. With the sign already removed, "-0x10" reads as -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The whole text must be consumed, so "12a" is refused, and so is a magnitude above 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  Node node;
  node.kind = Kind::integer;
  constexpr std::uint64_t kSignedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive one. A magnitude of 2^63 is the
    // minimum itself and gets its own case, because negating it as a signed number would overflow.
    if (magnitude > kSignedMax + 1) return std::nullopt;
    node.integer = magnitude == kSignedMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
  } else {
    // Above INT64_MAX only the bits are kept: 18446744073709551615 is stored as -1 with the flag
    // set, and the writer casts it back to unsigned when it sees the flag.
    node.flag = magnitude > kSignedMax;
    node.integer = static_cast<std::int64_t>(magnitude);
  }
  return node;
}

std::optional<Node> parseReal(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  // from_chars accepts no leading plus, so "+1.5" and the writer's own "+infinity" would fail
  // without this step.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range: from_chars leaves the value alone; the text still is a number.
  if (text.empty() || end != text.data() + text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range))
    return std::nullopt;
  Node node;
  node.kind = Kind::real;
  node.real = negative ? -value : value;
  return node;
}

// "YYYY-MM-DDTHH:MM:SSZ", the form the format uses.
std::optional<Node> parseDate(std::string_view text) {
  text = trimmed(text);
  // The length is tested first, which makes the fixed positions below valid to read.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Accepts digits only, so a sign or blank inside a field is refused. With at most four digits
  // the int cannot overflow.
  auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows the month lengths and leap years, so 2001-02-29 is refused. Second 60 is let
  // through for leap seconds; the arithmetic then carries it into the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  Node node;
  node.kind = Kind::date;
  node.real = static_cast<double>(secondsSinceReference(*year, static_cast<unsigned>(*month),
                                                        static_cast<unsigned>(*day), *hour, *minute, *second));
  return node;
}

// The name is a view into the document, so a tag stays valid for as long as the reader's text
// does, even after the reader has moved on.
struct Tag {
  std::string_view name;
  bool selfClosing = false;
};

// A recursive-descent reader with a single position that moves forward through the text. A method
// that fails may leave the position anywhere, so a failure is passed up and ends the whole read;
// nothing tries a second reading from the same place.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  NodePtr read() {
    // A UTF-8 byte order mark may come before the document and is not part of it.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    if (!skipMisc(true)) return nullptr;
    Tag tag;
    if (!openTag(tag)) return nullptr;
    NodePtr root;
    // The value normally sits inside a plist element, which must hold exactly one. A document
    // whose outermost element is itself a value is read too.
    if (tag.name == "plist") {
      if (tag.selfClosing || !skipMisc(false) || !openTag(tag)) return nullptr;
      root = value(tag, 0);
      if (!root || !skipMisc(false) || !closeTag("plist")) return nullptr;
    } else {
      root = value(tag, 0);
      if (!root) return nullptr;
    }
    // Only white space, comments and processing instructions may follow the value, up to the last
    // byte.
    if (!skipMisc(false) || at_ != text_.size()) return nullptr;
    return root;
  }

 private:
  // substr needs a position no greater than the size. That holds because the position moves only
  // over text already found to be there.
  bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  // Moves past `end`; false when it never comes.
  bool skipPast(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  // White space, comments and processing instructions (and, before the
  // first element, a document type declaration).
  bool skipMisc(bool prolog) {
    for (;;) {
      skipSpace();
      if (startsWith("<?")) {
        if (!skipPast("?>")) return false;
      } else if (startsWith("<!--")) {
        // Steps over the opening first, so that its own dashes cannot be taken for the start of
        // the closing "-->".
        at_ += 4;
        if (!skipPast("-->")) return false;
      } else if (prolog && startsWith("<!DOCTYPE")) {
        if (!skipDoctype()) return false;
      } else {
        // Anything else is left for the caller to judge, the end of the text included, so true
        // does not mean that an element follows.
        return true;
      }
    }
  }

  // The declaration with its quoted literals and any internal subset.
  bool skipDoctype() {
    at_ += 9;
    // A '>' ends the declaration only outside the brackets. In <!DOCTYPE plist [<!ENTITY a "b">]>
    // the first one belongs to the entity declaration and is passed over. Entities declared there
    // are not recorded, so a later use of one makes the document unreadable.
    int brackets = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      // Quoted text is jumped over whole, since a bracket or '>' inside it means nothing.
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, at_);
        if (close == std::string_view::npos) return false;
        at_ = close + 1;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        return true;
      }
    }
    return false;
  }

  bool openTag(Tag& tag) {
    // An end tag fails here, because '/' cannot start a name. The size test comes first as two
    // characters are read.
    if (at_ + 1 >= text_.size() || text_[at_] != '<' || !isNameStart(text_[at_ + 1])) return false;
    const std::size_t begin = ++at_;
    while (at_ < text_.size() && isNameChar(text_[at_])) ++at_;
    tag.name = text_.substr(begin, at_ - begin);
    tag.selfClosing = false;
    for (;;) {
      // Remembered to tell whether white space came before the next attribute; without any,
      // a="1"b="2" is refused.
      const std::size_t before = at_;
      skipSpace();
      if (startsWith("/>")) {
        at_ += 2;
        tag.selfClosing = true;
        return true;
      }
      if (startsWith(">")) {
        ++at_;
        return true;
      }
      // An attribute: name = "value"; it must follow white space.
      if (at_ == before || at_ >= text_.size() || !isNameStart(text_[at_])) return false;
      while (at_ < text_.size() && isNameChar(text_[at_])) ++at_;
      skipSpace();
      if (!startsWith("=")) return false;
      ++at_;
      skipSpace();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
      const char quote = text_[at_++];
      const std::size_t close = text_.find(quote, at_);
      // XML forbids a bare '<' in an attribute value. The value itself is not kept, as no element
      // here depends on its attributes.
      if (close == std::string_view::npos || text_.substr(at_, close - at_).find('<') != std::string_view::npos)
        return false;
      at_ = close + 1;
    }
  }

  bool closeTag(std::string_view name) {
    // A longer name such as </dictionary> passes this comparison for "dict" but then fails,
    // because neither white space nor '>' follows the shared part.
    if (!startsWith("</") || text_.substr(at_ + 2, name.size()) != name) return false;
    at_ += 2 + name.size();
    skipSpace();
    if (!startsWith(">")) return false;
    ++at_;
    return true;
  }

  // Looks without moving, so a container can choose between its end and another child. The
  // character after the name is checked so that a longer name is not taken for this one.
  bool atCloseTag(std::string_view name) const {
    if (!startsWith("</") || text_.substr(at_ + 2, name.size()) != name) return false;
    const std::size_t after = at_ + 2 + name.size();
    return after < text_.size() && (text_[after] == '>' || isSpace(text_[after]));
  }

  // The element's character data up to its end tag: text with entities
  // replaced, CDATA sections, comments left out.
  std::optional<std::string> content(const Tag& tag) {
    std::string text;
    if (tag.selfClosing) return text;
    for (;;) {
      const std::size_t lt = text_.find('<', at_);
      if (lt == std::string_view::npos) return std::nullopt;
      // The text is cut at '<', an ASCII byte that never occurs inside a longer UTF-8 sequence, so
      // no character is split.
      if (!appendCharacterData(text_.substr(at_, lt - at_), text)) return std::nullopt;
      at_ = lt;
      if (startsWith("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", at_ + 9);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view section = text_.substr(at_ + 9, end - at_ - 9);
        // Entities are not replaced inside a section, so "&amp;" stays five characters there; the
        // characters themselves still have to be ones XML allows.
        if (!isXmlText(section)) return std::nullopt;
        text += section;
        at_ = end + 3;
      } else if (startsWith("<!--")) {
        at_ += 4;
        if (!skipPast("-->")) return std::nullopt;
      } else if (closeTag(tag.name)) {
        // A tag other than the element's own end tag is refused, since none of these elements has
        // children.
        return text;
      } else {
        return std::nullopt;
      }
    }
  }

  static bool appendCharacterData(std::string_view raw, std::string& text) {
    for (std::size_t at = 0; at < raw.size();) {
      if (raw[at] != '&') {
        const std::size_t begin = at;
        const auto scalar = nextScalar(raw, at);
        if (!scalar || !isXmlChar(*scalar)) return false;
        text.append(raw.substr(begin, at - begin));
        continue;
      }
      const std::size_t semicolon = raw.find(';', at);
      if (semicolon == std::string_view::npos) return false;
      const std::string_view name = raw.substr(at + 1, semicolon - at - 1);
      at = semicolon + 1;
      if (name == "lt") {
        text += '<';
      } else if (name == "gt") {
        text += '>';
      } else if (name == "amp") {
        text += '&';
      } else if (name == "quot") {
        text += '"';
      } else if (name == "apos") {
        text += '\'';
      } else if (name.size() > 1 && name[0] == '#') {
        // "&#65;" and "&#x41;" both give "A". Only a lower-case x marks hexadecimal, as in XML;
        // with "X" the decimal parse fails on the letter.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t scalar = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), scalar, hex ? 16 : 10);
        // The number must fill the whole reference and name an allowed character, so "&#0;" and
        // surrogates are refused before appendUtf8 sees them.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !isXmlChar(scalar))
          return false;
        appendUtf8(text, scalar);
      } else {
        return false;
      }
    }
    return true;
  }

  // The value of the element whose start tag was just read; `level` counts
  // the containers around it.
  NodePtr value(const Tag& tag, std::size_t level) {
    if (tag.name == "dict" || tag.name == "array") {
      // Tested on the way down, before any child is read, because it also bounds the recursion.
      // makeArray and makeDictionary check the depth only after the children exist. Levels 0 to
      // 511 may hold containers, which makes 512 nested ones.
      if (level >= kMaxDepth) return nullptr;
      const bool dictionary = tag.name == "dict";
      std::vector<NodePtr> elements;
      DictionaryBuilder members;
      if (!tag.selfClosing) {
        for (;;) {
          if (!skipMisc(false)) return nullptr;
          if (atCloseTag(tag.name)) {
            if (!closeTag(tag.name)) return nullptr;
            break;
          }
          Tag inner;
          if (!openTag(inner)) return nullptr;
          std::string key;
          if (dictionary) {
            if (inner.name != "key") return nullptr;
            auto text = content(inner);
            // `inner` is used twice: first for the key element, then for the value that has to
            // follow it. A key without a value meets the end tag here and fails.
            if (!text || !skipMisc(false) || !openTag(inner)) return nullptr;
            key = std::move(*text);
          }
          auto element = value(inner, level + 1);
          if (!element) return nullptr;
          if (dictionary) {
            members.add(std::move(key), std::move(element));
          } else {
            elements.push_back(std::move(element));
          }
        }
      }
      // Either call returns null when the container holds too many values, which refuses the
      // document.
      return dictionary ? makeDictionary(members.take()) : makeArray(std::move(elements));
    }
    if (tag.name == "true" || tag.name == "false") {
      // Both <true/> and <true></true> are accepted; text between the tags is not.
      if (!tag.selfClosing && (!skipMisc(false) || !closeTag(tag.name))) return nullptr;
      Node node;
      node.kind = Kind::boolean;
      node.flag = tag.name == "true";
      return makeScalar(std::move(node));
    }
    auto text = content(tag);
    if (!text) return nullptr;
    // Stays empty for an unknown element and for content that does not parse, and both end in the
    // same refusal below.
    std::optional<Node> node;
    if (tag.name == "string") {
      node.emplace();
      node->kind = Kind::string;
      node->bytes = std::move(*text);
    } else if (tag.name == "integer") {
      node = parseInteger(*text);
    } else if (tag.name == "real") {
      node = parseReal(*text);
    } else if (tag.name == "date") {
      node = parseDate(*text);
    } else if (tag.name == "data") {
      if (auto bytes = decodeBase64(*text)) {
        node.emplace();
        node->kind = Kind::data;
        node->bytes = std::move(*bytes);
      }
    }
    if (!node) return nullptr;
    return makeScalar(std::move(*node));
  }

  // Borrowed, not copied; the bytes must outlive the reader. The nodes it builds hold strings of
  // their own.
  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- writing ----

class XmlWriter {
 public:
  // A writer serves one document, since write moves the finished text out.
  explicit XmlWriter(std::size_t limit) : limit_(limit) {}

  std::optional<std::string> write(const Node& root) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    if (!value(root, 0)) return std::nullopt;
    out_ += "</plist>\n";
    // value tests the size only when it starts, so the last value and the closing tags still have
    // to be measured here.
    if (out_.size() > limit_) return std::nullopt;
    return std::move(out_);
  }

 private:
  void indent(std::size_t level) { out_.append(level, '\t'); }

  bool text(std::string_view bytes) {
    // The whole text is tested before any of it is written, so the loop below can work on single
    // bytes: every character it replaces is ASCII.
    if (!isXmlText(bytes)) return false;
    for (const char c : bytes) {
      if (c == '&') {
        out_ += "&amp;";
      } else if (c == '<') {
        out_ += "&lt;";
      } else if (c == '>') {
        out_ += "&gt;";
      } else if (c == '\r') {
        out_ += "&#13;";  // a bare one would not survive a reader's line-end handling
      } else {
        out_ += c;
      }
    }
    return true;
  }

  // Indentation and line ends stay outside the element. The reader keeps white space in strings
  // and keys, so any added between the tags would change them. Without `escape` the body is copied
  // as it is, which suits only text the writer made itself, such as digits or base64.
  bool element(std::string_view name, std::string_view body, std::size_t level, bool escape) {
    indent(level);
    out_ += '<';
    out_ += name;
    out_ += '>';
    if (escape) {
      if (!text(body)) return false;
    } else {
      out_ += body;
    }
    out_ += "</";
    out_ += name;
    out_ += ">\n";
    return true;
  }

  bool value(const Node& node, std::size_t level) {
    // A value shared by many parents is written once for each.
    if (out_.size() > limit_) return false;
    switch (node.kind) {
      case Kind::dictionary:
        indent(level);
        if (node.members.empty()) {
          out_ += "<dict/>\n";
          return true;
        }
        out_ += "<dict>\n";
        // The key and its value are siblings on the same level, in the stored order.
        for (const auto& [key, member] : node.members)
          if (!element("key", key, level + 1, true) || !value(*member, level + 1)) return false;
        indent(level);
        out_ += "</dict>\n";
        return true;
      case Kind::array:
        indent(level);
        if (node.elements.empty()) {
          out_ += "<array/>\n";
          return true;
        }
        out_ += "<array>\n";
        for (const auto& element : node.elements)
          if (!value(*element, level + 1)) return false;
        indent(level);
        out_ += "</array>\n";
        return true;
      case Kind::string:
        return element("string", node.bytes, level, true);
      case Kind::boolean:
        indent(level);
        out_ += node.flag ? "<true/>\n" : "<false/>\n";
        return true;
      case Kind::integer:
        return element("integer",
                       node.flag ? std::to_string(static_cast<std::uint64_t>(node.integer))
                                 : std::to_string(node.integer),
                       level, false);
      case Kind::real:
        return element("real", realText(node.real), level, false);
      case Kind::date: {
        const auto time = civilTime(node.real);
        // Happens for a date outside the years 1 to 9999 or one that is not a number, and leaves
        // the list without an XML form.
        if (!time) return false;
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", time->year, time->month, time->day,
                      time->hour, time->minute, time->second);
        return element("date", text, level, false);
      }
      case Kind::data:
        return element("data", encodeBase64(node.bytes), level, false);
      case Kind::uid:
        // The XML format has no element for this kind, so it becomes a dictionary with one integer
        // member. Read back from XML it is an ordinary dictionary.
        indent(level);
        out_ += "<dict>\n";
        element("key", "CF$UID", level + 1, false);
        element("integer", std::to_string(static_cast<std::uint64_t>(node.integer)), level + 1, false);
        indent(level);
        out_ += "</dict>\n";
        return true;
    }
    return false;
  }

  static std::string realText(double value) {
    // parseReal reads these words back through from_chars, which knows "nan" and "infinity".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    char text[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, so
    // 0.1 is written as 0.1.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
  }

  static std::string encodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const std::size_t left = bytes.size() - i;
      // The bytes fill 24 bits from the top, and missing ones count as zero. "Ma" becomes
      // 0x4D6100, whose first three six-bit parts are 19, 22 and 4, giving "TWE" and one '='.
      std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
      if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
      text += kAlphabet[(group >> 18) & 0x3F];
      text += kAlphabet[(group >> 12) & 0x3F];
      text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
      text += left > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    return text;
  }

  std::size_t limit_;
  std::string out_;
};

}  // namespace

NodePtr parseXml(std::string_view bytes) { return XmlReader(bytes).read(); }

std::optional<std::string> writeXml(const Node& root, std::size_t limit) { return XmlWriter(limit).write(root); }

// ---- values and their limits ----

namespace {

std::uint64_t addWeights(std::uint64_t total, std::uint64_t weight) {
  // Stopping just above the limit keeps the sum from wrapping, however often a shared value is
  // counted, while still showing that the limit was passed.
  return std::min(total + weight, kMaxValues + 1);  // both are at most kMaxValues + 1
}

}  // namespace

NodePtr makeScalar(Node node) {
  // Set here whatever the caller left in the node, because the containers add up these two fields
  // without looking further down.
  node.depth = 0;
  node.weight = 1;
  return std::make_shared<const Node>(std::move(node));
}

NodePtr makeArray(std::vector<NodePtr> elements) {
  Node node;
  node.kind = Kind::array;
  std::size_t depth = 0;
  // The elements must not be null, as each is read here. The weight starts at 1 for the array
  // itself, so an array of two strings has weight 3 and depth 1.
  for (const auto& element : elements) {
    depth = std::max<std::size_t>(depth, element->depth);
    node.weight = addWeights(node.weight, element->weight);
  }
  if (depth + 1 > kMaxDepth || node.weight > kMaxValues) return nullptr;
  // Fits 16 bits because the test above limits it to kMaxDepth.
  node.depth = static_cast<std::uint16_t>(depth + 1);
  node.elements = std::move(elements);
  return std::make_shared<const Node>(std::move(node));
}

NodePtr makeDictionary(std::vector<std::pair<std::string, NodePtr>> members) {
  Node node;
  node.kind = Kind::dictionary;
  std::size_t depth = 0;
  // Only the values are counted; keys add nothing to the weight.
  for (const auto& member : members) {
    depth = std::max<std::size_t>(depth, member.second->depth);
    node.weight = addWeights(node.weight, member.second->weight);
  }
  if (depth + 1 > kMaxDepth || node.weight > kMaxValues) return nullptr;
  node.depth = static_cast<std::uint16_t>(depth + 1);
  node.members = std::move(members);
  return std::make_shared<const Node>(std::move(node));
}

void DictionaryBuilder::add(std::string key, NodePtr value) {
  // Small dictionaries are searched; large ones get an index.
  if (members_.size() < 32) {
    for (auto& member : members_) {
      if (member.first == key) {
        member.second = std::move(value);
        return;
      }
    }
  } else {
    // Built once, by the first call that finds 32 members, and kept up to date from then on. The
    // stored positions stay right because members are only appended or replaced in place.
    if (index_.empty())
      for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].first, i);
    if (const auto found = index_.find(key); found != index_.end()) {
      members_[found->second].second = std::move(value);
      return;
    }
    // The index takes its copy of the key before the key is moved into the member list; the size
    // at this point is the position the new member will get.
    index_.emplace(key, members_.size());
  }
  members_.emplace_back(std::move(key), std::move(value));
}

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t secondsSinceReference(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)};
  const sys_days reference{std::chrono::year(2001) / January / 1};
  // Dates before 2001 give a negative day count to which the time of day is added: 2000-12-31
  // 23:59:59 is -86400 + 86399 = -1. The date must be a real one, which parseDate checks
  // beforehand.
  return (date - reference).count() * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<CivilTime> civilTime(double seconds) {
  using namespace std::chrono;
  // Years 1 to 9999 only: those are the ones the text form can hold.
  constexpr double kEarliest = -63113904000.0;  // 0001-01-01 from 2001-01-01
  constexpr double kLatest = 252423993599.0;     // 9999-12-31 23:59:59
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. It
  // also keeps the conversion to an integer within range.
  if (!(seconds >= kEarliest && seconds <= kLatest)) return std::nullopt;
  // Fractions round down, also before 2001: -0.5 becomes -1, not 0.
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  std::int64_t days = whole / 86400;
  std::int64_t rest = whole % 86400;
  // Integer division rounds toward zero, so a negative time needs a correction. For -1 the day is
  // 0 and the rest -1, which become day -1 and 86399, or 2000-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const sys_days reference{std::chrono::year(2001) / January / 1};
  const year_month_day date{reference + std::chrono::days(days)};
  return CivilTime{static_cast<int>(date.year()),        static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()),     static_cast<int>(rest / 3600),
                   static_cast<int>(rest / 60 % 60),      static_cast<int>(rest % 60)};
}

}  // namespace corvane::platform::plist
