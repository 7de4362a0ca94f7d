/*
 * Checks how records and socket responses turn into JSON text and how strictly JSON is decoded
 * back into records. Encoding is compared as whole strings, so member order, left-out optionals
 * and escaped slashes are all part of the expectation. Decoding goes from parsed JSON through
 * decodeRecord or decodeValue and is mostly judged by whether a result comes back. The response
 * tests fill a payload, wrap it with succeed or fail, and read either the bytes or the failure of
 * the encoded result.
 */
#include <gtest/gtest.h>

#include "records/JsonReader.h"
#include "records/SocketResponse.h"

namespace corvane::records {
namespace {

using nlohmann::json;

TEST(GeneralRecords, AbsentOptionalsAreLeftOutNeverNull) {
  EXPECT_EQ(encodeToString(LeftoverFile{"/a", 5, LeftoverCategory::logs, {}, {}}),
            R"({"path":"\/a","size":5,"category":"Logs"})");
  // A size of 0 is still written, so a member is left out because its optional is empty and not
  // because its value is zero.
  EXPECT_EQ(encodeToString(LeftoverFile{"/c", 0, LeftoverCategory::container, "Access denied", {}}),
            R"({"path":"\/c","size":0,"category":"Container","accessDeniedMessage":"Access denied"})");
  EXPECT_EQ(encodeToString(ScanPathsItem{"/d", 0, true, {}, {}}), R"({"path":"\/d","size":0,"isDirectory":true})");
  EXPECT_EQ(encodeToString(GitRootIPC{"/p", {}}), R"({"path":"\/p"})");
  EXPECT_EQ(encodeToString(ImageMetadataIPC{3, 4, {}, {}, {}, {}, {}}), R"({"width":3,"height":4})");
  EXPECT_EQ(encodeToString(DocumentVersionSnapshotIPC{"Pages", "/d.txt", "d.txt", "/v", 7, {}}),
            R"({"appName":"Pages","documentPath":"\/d.txt","documentName":"d.txt","versionPath":"\/v","size":7})");
  // The empty optional sits between two members that are present, so leaving it out must not
  // disturb the comma or the order around it.
  EXPECT_EQ(encodeToString(SimulatorRuntimeImageIPC{"U", "iOS", "17.0", "21A", 9, true, {}, "/i"}),
            R"({"identifier":"U","platform":"iOS","version":"17.0","build":"21A","sizeBytes":9,"deletable":true,"imagePath":"\/i"})");
}

TEST(GeneralRecords, IdentityNumbersKeepSignAndFullUnsignedRange) {
  // The cast turns 0x80000001 into -2147483647, so the device has to be written with its sign. The
  // inode is the largest unsigned 64-bit value: a signed type could not hold it, and a double
  // would round it up to 18446744073709551616.
  const FileIdentityIPC identity{"/f", static_cast<std::int32_t>(0x80000001), 18446744073709551615u, 4096,
                                 1714556400.0, 1714556401.0};
  EXPECT_EQ(encodeToString(identity),
            R"({"path":"\/f","device":-2147483647,"inode":18446744073709551615,"privateSize":4096,"createdAt":1714556400,"modifiedAt":1714556401})");
  // Both times are written without a fraction, so decoding must take whole numbers for them as
  // well.
  const auto back = decodeRecord<FileIdentityIPC>(json::parse(encodeToString(identity)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->inode, 18446744073709551615u);
  EXPECT_EQ(back->device, -2147483647);
}

TEST(GeneralRecords, DecodingChecksRequiredMembersTypesAndCategories) {
  struct Row {
    const char* text;
    bool decodes;
  };
  // Category text must match to the letter, so "Supporting files" decodes and "Supporting Files"
  // does not. Unknown members are ignored. A null counts as absent for an optional member but
  // fails a required one such as path. The size 9223372036854775808 is one more than a signed
  // 64-bit number can hold.
  const Row leftovers[] = {
      {R"({"path":"/a","size":1,"category":"Binaries"})", true},
      {R"({"path":"/a","size":1,"category":"Supporting files","extra":[1]})", true},
      {R"({"path":"/a","size":1.0,"category":"Logs","accessDeniedMessage":null})", true},
      {R"({"path":"/a","size":1,"category":"binaries"})", false},
      {R"({"path":"/a","size":1,"category":"Supporting Files"})", false},
      {R"({"path":"/a","size":1.5,"category":"Logs"})", false},
      {R"({"path":"/a","size":"1","category":"Logs"})", false},
      {R"({"path":null,"size":1,"category":"Logs"})", false},
      {R"({"size":1,"category":"Logs"})", false},
      {R"({"path":"/a","size":9223372036854775808,"category":"Logs"})", false},
      {R"({"path":"/a","size":1,"category":"Logs","summarizedFilesCount":"2"})", false},
      {R"(["/a",1,"Logs"])", false},
  };
  // Read as outside JSON is: 1.0 is kept as the whole number it is.
  for (const auto& row : leftovers)
    EXPECT_EQ(decodeRecord<LeftoverFile>(parseJson(row.text)).has_value(), row.decodes) << row.text;

  EXPECT_FALSE(decodeRecord<FileHashIPC>(json::parse(R"({"path":"/a"})")));
  EXPECT_TRUE(decodeRecord<FileHashIPC>(json::parse(R"({"path":"/a","hash":"ab","more":1})")));
  // An inode of -1 gives no record instead of wrapping round to a huge unsigned value.
  EXPECT_FALSE(decodeRecord<FileIdentityIPC>(json::parse(R"({"path":"/a","device":1,"inode":-1})")));
  EXPECT_FALSE(decodeRecord<ScanPathsItem>(json::parse(R"({"path":"/a","size":1,"isDirectory":1})")));

  std::vector<GitRootIPC> roots;
  // One element without its path fails the whole list. The same vector is used again below, where
  // its size of 2 shows that it ends up with just the elements of the second list.
  EXPECT_FALSE(decodeValue(json::parse(R"([{"path":"/a"},{"gitRoot":"/b"}])"), roots));
  EXPECT_TRUE(decodeValue(json::parse(R"([{"path":"/a"},{"path":"/b","gitRoot":"/b"}])"), roots));
  EXPECT_EQ(roots.size(), 2u);
}

TEST(GeneralRecords, KeySetsMapTextToFieldsAndNothingElse) {
  EXPECT_EQ(recordKeys<LeftoverFile>(),
            (std::array<std::string_view, 5>{"path", "size", "category", "accessDeniedMessage",
                                             "summarizedFilesCount"}));
  // The index is the zero-based place in the key list: path is 0, device 1, inode 2. Lookup is
  // case-sensitive, and a text such as "0" is a name to look up, not an index.
  EXPECT_EQ(recordKeyIndex<FileIdentityIPC>("inode"), 2u);
  EXPECT_FALSE(recordKeyIndex<FileIdentityIPC>("Inode"));
  EXPECT_FALSE(recordKeyIndex<GitRootIPC>("0"));

  EXPECT_EQ(allLeftoverCategories.size(), 9u);
  // The null pointer is passed for its type, which tells fromRawValue which enum to convert to.
  // Each category has to survive the trip to text and back.
  for (const auto category : allLeftoverCategories)
    EXPECT_EQ(fromRawValue(rawValue(category), static_cast<LeftoverCategory*>(nullptr)), category);
  // The text cannot be derived from the enumerator's name: one value is a single word with two
  // capitals, the other is two words with one.
  EXPECT_EQ(rawValue(LeftoverCategory::userData), "UserData");
  EXPECT_EQ(rawValue(LeftoverCategory::temporarySummary), "Temporary summary");
}

TEST(SocketResponse, EnvelopeFormsOnTheWire) {
  EXPECT_EQ(encodeResponse(SocketResponse::succeed({})).bytes, R"({"success":{}})");
  EXPECT_EQ(encodeResponse(SocketResponse::fail("Invalid JSON")).bytes, R"({"error":"Invalid JSON"})");

  // The empty list of deleted paths was given, so it is written as []. Members that were never set
  // do not appear.
  auto deletion = SocketResponse::SuccessPayload::deletionResult(true, {}, {"x [d:1]"}, 0);
  EXPECT_EQ(encodeResponse(SocketResponse::succeed(deletion)).bytes,
            R"({"success":{"deletedPaths":[],"errors":["x [d:1]"],"freedSpace":0,"ok":true}})");

  SocketResponse::SuccessPayload thumbnail;
  // Four bytes make one full group of three and one byte over, hence the two pad characters.
  thumbnail.thumbnailData = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
  EXPECT_EQ(encodeResponse(SocketResponse::succeed(thumbnail)).bytes, R"({"success":{"thumbnailData":"iVBORw=="}})");

  SocketResponse::SuccessPayload status;
  // Capabilities are set first but written last, because the output follows the payload's fixed
  // key order and not the order of assignment. The false below is written too, since the optional
  // holds a value.
  status.capabilities = std::vector<std::string>{"a"};
  status.hasFullDiskAccess = false;
  EXPECT_EQ(encodeResponse(SocketResponse::succeed(status)).bytes,
            R"({"success":{"hasFullDiskAccess":false,"capabilities":["a"]}})");

  // The same payload is extended here, so its two earlier members stay and the new ones are
  // written between them.
  status.temporaryLeftoverPage = UninstallLeftoverRules::TemporaryFilePage{{{".n", 4096, 1.5}}, false};
  status.scanComplete = true;
  EXPECT_EQ(encodeResponse(SocketResponse::succeed(status)).bytes,
            R"({"success":{"hasFullDiskAccess":false,"scanComplete":true,"temporaryLeftoverPage":)"
            R"({"files":[{"name":".n","size":4096,"modifiedAt":1.5}],"hasMore":false},"capabilities":["a"]}})");
}

TEST(SocketResponse, NonFiniteNumberFailsTheWholeResponse) {
  SocketResponse::SuccessPayload payload;
  // The NaN sits inside a record inside a list, so this shows that a failure deep in the payload
  // reaches the encoded response as a whole.
  payload.fileIdentities = std::vector<FileIdentityIPC>{{"/f", 1, 2, {}, std::nan(""), {}}};
  const auto encoded = encodeResponse(SocketResponse::succeed(payload));
  EXPECT_TRUE(encoded.failure.has_value());
}

TEST(SocketResponse, PayloadKeySetHasTwentySevenKeysInEncodingOrder) {
  using P = SocketResponse::SuccessPayload;
  // Moving or inserting a key shifts the indices below. They pin the first key, one in the middle
  // and the last, which is 26 because counting starts at 0.
  EXPECT_EQ(P::CodingKeys.size(), 27u);
  EXPECT_EQ(P::codingKey("hasFullDiskAccess"), 0u);
  EXPECT_EQ(P::codingKey("thumbnailData"), 13u);
  EXPECT_EQ(P::codingKey("capabilities"), 26u);
  EXPECT_FALSE(P::codingKey("Pong"));
  EXPECT_FALSE(P::codingKey("27"));
}

}  // namespace
}  // namespace corvane::records
