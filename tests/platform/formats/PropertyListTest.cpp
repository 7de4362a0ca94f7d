/*
 * Checks reading, querying, changing and writing property lists in the XML and binary forms. Bytes
 * go through parse or readFile into a PropertyList, typed lookups give an empty optional when a
 * key is missing or holds another type, and writeFile puts the result on disk. libplist converts
 * the same documents, so results are compared with a second implementation. BinaryList builds
 * binary lists object by object, which lets the tests damage single fields and references. Limits
 * on nesting, value count and output size are tested with small inputs that would grow very large.
 */
#include "platform/formats/PropertyList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

#include "support/DeletionFixtures.h"
#include "support/PropertyListFixtures.h"

namespace corvane::platform {
namespace {

using testing::BinaryList;
using testing::deepBinary;
using testing::deepXml;
using testing::libplistConverted;
using testing::PlistFormat;
using testing::ScratchDir;
using testing::xmlDocument;

// libplist's reading and writing, an independent second opinion.
std::string libplistBinary(const std::string& bytes) { return libplistConverted(bytes, PlistFormat::binary); }
std::string libplistXml(const std::string& bytes) { return libplistConverted(bytes, PlistFormat::xml); }

// One document with the value types the tests look up. The label mixes named, decimal and
// hexadecimal references, a CDATA section and a comment, which must join into one text without the
// comment. The integers are the smallest signed and the largest unsigned 64-bit values, and the
// data decodes to the bytes 00 01 02 FF across a line break.
const std::string kAgent = xmlDocument(
    "<dict>"
    "<key>Label</key><string>&lt;com.example&gt; &amp; caf&#233; &#x1F600;<![CDATA[ <raw> ]]><!-- note -->!</string>"
    "<key>Program</key><string>/usr/bin/true</string>"
    "<key>ProgramArguments</key><array><string>/usr/bin/env</string><string></string><string>\xC3\xA9"
    "</string></array>"
    "<key>RunAtLoad</key><true/>"
    "<key>Mixed</key><array><string>a</string><integer>1</integer></array>"
    "<key>Items</key><array><dict><key>Path</key><string>/Applications/A.app</string></dict>"
    "<dict><key>Path</key><string>/b</string><key>Hide</key><false/></dict></array>"
    "<key>Numbers</key><array><integer>-9223372036854775808</integer><integer>18446744073709551615</integer>"
    "<integer>0x1F</integer><real>2.5</real><real>-1e300</real></array>"
    "<key>When</key><date>2024-02-29T23:59:58Z</date>"
    "<key>Blob</key><data>AAEC\n/w==</data>"
    "</dict>");

TEST(PropertyList, ReadsTheXmlAndTheBinaryFormAlike) {
  // Without this check, a document libplist cannot read could make the comparison at the end of
  // the loop hold between two failures.
  ASSERT_NE(libplistXml(kAgent), "unreadable");
  for (const auto& bytes : {kAgent, libplistBinary(kAgent)}) {
    const auto list = PropertyList::parse(bytes);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isDictionary());
    EXPECT_EQ(list->string("Label"), "<com.example> & caf\u00E9 \U0001F600 <raw> !");
    EXPECT_EQ(list->string("Program"), "/usr/bin/true");
    // The key exists but holds a boolean. A lookup of the wrong type gives the same empty result
    // as a missing key and converts nothing.
    EXPECT_EQ(list->string("RunAtLoad"), std::nullopt);
    EXPECT_EQ(list->string("Missing"), std::nullopt);
    EXPECT_EQ(list->boolean("RunAtLoad"), true);
    EXPECT_EQ(list->boolean("Label"), std::nullopt);
    EXPECT_EQ(list->stringArray("ProgramArguments"), (std::vector<std::string>{"/usr/bin/env", "", "\u00E9"}));
    // One integer among the texts makes the whole array unavailable, rather than returning just
    // the texts.
    EXPECT_EQ(list->stringArray("Mixed"), std::nullopt);
    EXPECT_EQ(list->stringArray("Program"), std::nullopt);
    const auto items = list->dictionaryArray("Items");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].string("Path"), "/b");
    EXPECT_EQ((*items)[1].boolean("Hide"), false);
    EXPECT_EQ(list->dictionaryArray("ProgramArguments"), std::nullopt);
    // Written back, libplist reads the same values as from the original.
    ScratchDir scratch;
    ASSERT_EQ(list->writeFile(scratch / "copy.plist"), 0);
    EXPECT_EQ(libplistXml(testing::readFile(scratch / "copy.plist")), libplistXml(kAgent));
  }
}

TEST(PropertyList, TextsKeepEveryCharacterTheListHolds) {
  BinaryList list;
  // The numbers are object indexes in the order of adding. The dictionary is object 0, the keys
  // are 1 to 3 and the values 4 to 6, so "Program" leads to object 4, "Label" to 5 and "Other" to
  // 6.
  list.dictionary({1, 2, 3}, {4, 5, 6});
  list.ascii("Program");
  list.ascii("Label");
  list.ascii("Other");
  // The length is given because the text holds two zero bytes, and a plain C string would end at
  // the first.
  list.ascii(std::string("co\0\0x(y", 7));
  // UTF-16: "é", U+1F600 as a surrogate pair, then a lone surrogate.
  list.add(std::string("\x64\x00\xE9\xD8\x3D\xDE\x00\xDC\x00", 9));
  // Type 5 is ASCII text and the length is 0, so this is an empty text and not a missing value.
  list.add(BinaryList::marker(0x5, 0));
  const auto parsed = PropertyList::parse(list.bytes());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->string("Program"), std::string("co\0\0x(y", 7));
  // The units D83D and DE00 combine to U+1F600. DC00 has no partner and becomes U+FFFD, so the
  // rest of the text is kept.
  EXPECT_EQ(parsed->string("Label"), "\u00E9\U0001F600\uFFFD");
  EXPECT_EQ(parsed->string("Other"), "");

  // A text XML cannot carry is not written; the old file stays.
  ScratchDir scratch;
  testing::writeFile(scratch / "list.plist", "old");
  // XML 1.0 has no way to write a zero character, not even as a reference, so the value of
  // "Program" stops the write.
  EXPECT_EQ(parsed->writeFile(scratch / "list.plist"), EINVAL);
  EXPECT_EQ(testing::readFile(scratch / "list.plist"), "old");
  EXPECT_EQ(testing::listNames(scratch.path()), (std::vector<std::string>{"list.plist"}));
}

TEST(PropertyList, ContainersNestAtMostFiveHundredTwelveDeep) {
  // The dictionary at the top is one level.
  EXPECT_TRUE(PropertyList::parse(deepBinary(511)));
  // One container more than the list above, 513 levels with the top dictionary, is the first depth
  // to be refused.
  EXPECT_FALSE(PropertyList::parse(deepBinary(512)));
  EXPECT_TRUE(PropertyList::parse(deepXml(511)));
  EXPECT_FALSE(PropertyList::parse(deepXml(512)));
  // Far deeper lists are refused without exhausting the stack.
  EXPECT_FALSE(PropertyList::parse(deepBinary(300000)));
  EXPECT_FALSE(PropertyList::parse(deepXml(500000)));
}

TEST(PropertyList, SharedValuesAreReadOnceAndCountedWherePlaced) {
  // Two arrays that both hold the same text: an ordinary list.
  BinaryList shared;
  // Both keys point to object 3, an array that names object 4, the text "x", twice.
  shared.dictionary({1, 2}, {3, 3});
  shared.ascii("A");
  shared.ascii("B");
  shared.array({4, 4});
  shared.ascii("x");
  const auto list = PropertyList::parse(shared.bytes());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->stringArray("A"), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(list->stringArray("B"), (std::vector<std::string>{"x", "x"}));

  // Sixty arrays, each holding the next one twice: 2^60 values once every
  // reference is followed. Refused, and quickly.
  BinaryList doubling;
  // Array i names object i + 1 twice, and array 59 names object 60, the text. Each level doubles
  // the number of places, so a few hundred bytes stand for 2^60 values. Counting has to multiply
  // up from the shared objects instead of visiting each place.
  for (std::uint64_t i = 0; i < 60; ++i) doubling.array({i + 1, i + 1});
  doubling.ascii("x");
  EXPECT_FALSE(PropertyList::parse(doubling.bytes()));

  // One 20 kB text in 1,000 places reads, but its XML form would pass the
  // file size limit: it has none.
  BinaryList wide;
  // Has to match the two-byte references built by hand below, or they would be read as twice as
  // many one-byte ones.
  wide.referenceSize = 2;
  std::string refs;
  for (int i = 0; i < 1000; ++i) refs += BinaryList::bigEndian(1, 2);
  wide.add(BinaryList::marker(0xA, 1000) + refs);
  wide.ascii(std::string(20000, 'w'));
  const auto wideList = PropertyList::parse(wide.bytes());
  ASSERT_TRUE(wideList);
  // 1,000 places times 20,000 characters is 20 million characters before any tags, although the
  // binary form stores the text once.
  EXPECT_FALSE(wideList->xml());
}

TEST(PropertyList, BinaryListsThatBreakTheirStructureAreNotRead) {
  // Builds a new list for each case: object 0 is the dictionary, 1 the key "Label" and 2 the value
  // "x". The objects take 3, 6 and 2 bytes after the 8-byte header, so the offset table starts at
  // 19 and an offset of 20 points into it.
  auto valid = [] {
    BinaryList list;
    list.dictionary({1}, {2});
    list.ascii("Label");
    list.ascii("x");
    return list;
  };
  // The unchanged list must be readable, otherwise the cases below would be refused for some
  // reason other than their own change.
  ASSERT_TRUE(PropertyList::parse(valid().bytes()));

  // Each change breaks one rule of the format. Values such as 2^64 - 1 for a count or length also
  // test the arithmetic, since adding them to a position or multiplying them by a size wraps
  // round.
  const struct {
    const char* what;
    std::function<void(BinaryList&)> change;
  } cases[] = {
      {"offset size 0", [](BinaryList& l) { l.offsetSize = 0; }},
      {"object count 0", [](BinaryList& l) { l.count = 0; }},
      {"top object past the count", [](BinaryList& l) { l.top = 3; }},
      {"more objects than offsets", [](BinaryList& l) { l.count = 4; }},
      {"object count beyond any limit", [](BinaryList& l) { l.count = ~std::uint64_t{0}; }},
      {"table inside the trailer", [](BinaryList& l) { l.tableOffset = 1000; }},
      {"table inside the header", [](BinaryList& l) { l.tableOffset = 2; }},
      {"object inside the header", [](BinaryList& l) { l.offsetOverrides[2] = 3; }},
      {"object inside the table", [](BinaryList& l) { l.offsetOverrides[2] = 20; }},
      {"reference past the objects", [](BinaryList& l) { l.objects[0] = BinaryList::marker(0xD, 1) + "\x01\x07"; }},
      {"dictionary refers to itself", [](BinaryList& l) { l.objects[0] = BinaryList::marker(0xD, 1) + "\x01\x00"; }},
      {"two arrays refer to each other",
       [](BinaryList& l) {
         // Object 2 becomes an array that names object 3, and the array added next is object 3 and
         // names 2. This loop runs through two objects, so a check for direct self-reference would
         // miss it.
         l.objects[2] = BinaryList::marker(0xA, 1) + "\x03";
         l.array({2});
       }},
      {"key that is not a text", [](BinaryList& l) { l.objects[1] = "\x10\x05"; }},
      {"length past the end", [](BinaryList& l) { l.objects[2] = BinaryList::marker(0x5, ~std::uint64_t{0}) + "x"; }},
      {"length as a text", [](BinaryList& l) { l.objects[2] = "\x5F\x51x"; }},
      {"ASCII text with a byte above 127", [](BinaryList& l) { l.objects[2] = "\x51\xE9"; }},
      {"null value", [](BinaryList& l) { l.objects[2] = std::string(1, '\0'); }},
      {"unknown marker", [](BinaryList& l) { l.objects[2] = "\x70"; }},
      {"128-bit integer beyond 64 bits", [](BinaryList& l) { l.objects[2] = "\x14" + std::string(7, '\0') + "\x01" + std::string(8, '\0'); }},
      {"real of two bytes", [](BinaryList& l) { l.objects[2] = "\x21\x00\x01"; }},
      {"UID of nine bytes", [](BinaryList& l) { l.objects[2] = "\x88" + std::string(9, '\x01'); }},
  };
  for (const auto& c : cases) {
    BinaryList list = valid();
    c.change(list);
    EXPECT_FALSE(PropertyList::parse(list.bytes())) << c.what;
  }
  const std::string bytes = valid().bytes();
  // The trailer is the last 32 bytes of a binary list, so cutting even one byte shifts each of its
  // fields. Starting at 1 leaves out the empty text, and stopping before the full size leaves out
  // the valid list.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut)
    EXPECT_FALSE(PropertyList::parse(bytes.substr(0, cut))) << "cut at " << cut;
}

TEST(PropertyList, XmlDocumentsThatBreakTheFormatAreNotRead) {
  // Each row has one fault. The two large integers lie one past the limits that kAgent holds, at
  // 2^64 and -2^63 - 1. C3 28 lacks a continuation byte, and ED A0 80 spells the surrogate U+D800,
  // which UTF-8 does not allow. In "a===" a single base64 digit gives 6 bits, too few for a byte.
  const char* broken[] = {
      "",
      "   \n",
      "<plist version=\"1.0\"></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string></dict></plist>",
      "<plist><dict><key>a</key><string>b</string><key>c</key></dict></plist>",
      "<plist><unknown/></plist>",
      "<plist><dict>",
      "<plist><array></dict></plist>",
      "<plist><dict/></plist>trailing",
      "<plist><dict/><dict/></plist>",
      "<plist><key>a</key></plist>",
      "<plist><string>&nbsp;</string></plist>",
      "<plist><string>&#0;</string></plist>",
      "<plist><string>&#xD800;</string></plist>",
      "<plist><string>&amp</string></plist>",
      "<plist><string>\xC3\x28</string></plist>",
      "<plist><string>\xED\xA0\x80</string></plist>",
      "<plist><string>\x01</string></plist>",
      "<plist><string>a<b/></string></plist>",
      "<plist><string>a</strin></plist>",
      "<plist><true>x</true></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><integer>18446744073709551616</integer></plist>",
      "<plist><integer>-9223372036854775809</integer></plist>",
      "<plist><real>1.5.5</real></plist>",
      "<plist><date>2023-02-29T00:00:00Z</date></plist>",
      "<plist><date>2024-01-01 00:00:00</date></plist>",
      "<plist><data>abc$</data></plist>",
      "<plist><data>a===</data></plist>",
      "<plist><data>AA==AA</data></plist>",
      "<plist <dict/></plist>",
      "<plist version=\"1.0><dict/></plist>",
      "<!-- unclosed <plist><dict/></plist>",
  };
  for (const char* text : broken) EXPECT_FALSE(PropertyList::parse(text)) << text;

  // What the format allows around the value.
  const char* readable[] = {
      "\xEF\xBB\xBF<plist><dict/></plist>",
      "<dict><key>a</key><string>b</string></dict>",
      "<?xml version='1.0'?><!DOCTYPE plist [ <!ELEMENT plist ANY> ]><!-- c --><plist><dict/></plist><!-- c -->\n",
      "<plist><dict><key/><string/></dict></plist>",
      "<plist><dict>\n\t<key>a</key>\n\t<true></true>\n</dict ></plist >",
  };
  // The rows cover a byte order mark, a missing plist element and a DOCTYPE whose inner
  // declaration contains ">", so the DOCTYPE does not end at the first one. Empty keys and spaces
  // before a closing ">" are accepted too.
  for (const char* text : readable) EXPECT_TRUE(PropertyList::parse(text)) << text;

  // A key given twice keeps its later value.
  const auto twice = PropertyList::parse("<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string>"
                                         "</dict></plist>");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->string("a"), "2");
}

// Follows the whole path of a change: read the file, take an array out, drop an entry, put the
// array back and write. The values around the array, among them an integer too large for a signed
// 64-bit type, must come through unchanged.
TEST(PropertyList, ChangedListsAreWrittenWholeInPlaceOfTheOld) {
  ScratchDir scratch;
  const std::string path = scratch / "loginwindow.plist";
  const std::string xml = xmlDocument(
      "<dict><key>Before</key><integer>-7</integer>"
      "<key>AutoLaunchedApplicationDictionary</key><array>"
      "<dict><key>Path</key><string>/a</string></dict><dict><key>Path</key><string>/b</string></dict></array>"
      "<key>After</key><dict><key>When</key><date>1999-12-31T23:59:59Z</date><key>Big</key>"
      "<integer>18446744073709551615</integer><key>Blob</key><data>3q2+7w==</data></dict></dict>");
  testing::writeFile(path, libplistBinary(xml));
  ::chmod(path.c_str(), 0640);

  auto list = PropertyList::readFile(path);
  ASSERT_TRUE(list);
  auto entries = list->dictionaryArray("AutoLaunchedApplicationDictionary");
  ASSERT_TRUE(entries);
  entries->erase(entries->begin());
  // The array is moved into the list, so entries must not be used after this.
  list->setArray("AutoLaunchedApplicationDictionary", std::move(*entries));
  ASSERT_EQ(list->writeFile(path), 0);

  const std::string expected = xmlDocument(
      "<dict><key>Before</key><integer>-7</integer>"
      "<key>AutoLaunchedApplicationDictionary</key><array>"
      "<dict><key>Path</key><string>/b</string></dict></array>"
      "<key>After</key><dict><key>When</key><date>1999-12-31T23:59:59Z</date><key>Big</key>"
      "<integer>18446744073709551615</integer><key>Blob</key><data>3q2+7w==</data></dict></dict>");
  // Both sides pass through libplist, so the comparison is about values and not about how the file
  // happens to be laid out.
  EXPECT_EQ(libplistXml(testing::readFile(path)), libplistXml(expected));
  struct stat status{};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mode 0640 was set on the old file before reading, so finding it here shows that replacing
  // the file carries its permissions over. The mask also covers the set-id and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // A single name in the folder shows that no temporary file is left after the write.
  EXPECT_EQ(testing::listNames(scratch.path()), (std::vector<std::string>{"loginwindow.plist"}));
}

}  // namespace
}  // namespace corvane::platform
