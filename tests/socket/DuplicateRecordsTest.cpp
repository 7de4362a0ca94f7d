// The JSON form of the duplicate-file records and the strict decoding of
// cleanup plans.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "socket/CommandRows.h"
#include "socket/RequestParser.h"
#include "records/SocketResponse.h"
#include "safety/DuplicateFileRecords.h"

namespace corvane::socket {
namespace {

using nlohmann::json;
namespace D = safety::DuplicateFileSafety;

// Numbers arrive as text so a case can pass what no integer could hold, such as an empty value, a
// quoted 7 or 2^64.
std::string stampText(const std::string& inode = "7", const std::string& device = "1",
                      const std::string& changedNanos = "6") {
  return R"({"device":)" + device + R"(,"inode":)" + inode +
         R"(,"size":2,"modifiedSeconds":3,"modifiedNanos":4,"changedSeconds":5,"changedNanos":)" + changedNanos + "}";
}

// The same stamp goes into both the kept and the removed entry, so a bad one appears twice in the
// plan.
std::string planText(const std::string& stamp) {
  return R"({"hash":"h","keep":{"path":"/k","stamp":)" + stamp + R"(},"remove":[{"path":"/r","stamp":)" + stamp +
         "}]}";
}

TEST(DuplicateRecords, StampsKeepTheFullUnsignedInodeAndASignedDevice) {
  // The inode is 2^64 - 1, the largest unsigned 64-bit value, which a signed field would turn into
  // -1. The device is negative to show that its sign survives.
  const D::Stamp stamp{-5, 18446744073709551615u, 1048576, 1714556400, 999999999, -1, 0};
  const std::string text = records::encodeToString(stamp);
  EXPECT_EQ(text,
            R"({"device":-5,"inode":18446744073709551615,"size":1048576,"modifiedSeconds":1714556400,)"
            R"("modifiedNanos":999999999,"changedSeconds":-1,"changedNanos":0})");
  EXPECT_EQ(records::decodeRecord<D::Stamp>(json::parse(text)), stamp);
  // Identity is device and inode alone; size and times take no part in it.
  EXPECT_EQ(D::identityText(stamp), "-5:18446744073709551615");

  // Equality is stricter than identity: one differing nanosecond of change time makes two stamps
  // unequal although device and inode agree.
  D::Stamp otherChange = stamp;
  otherChange.changedNanos = 1;
  EXPECT_NE(otherChange, stamp);
  // Paths compare as canonically equivalent texts.
  EXPECT_EQ((D::Entry{"/h/caf\u00e9", stamp}), (D::Entry{"/h/cafe\u0301", stamp}));
  // Canonical equivalence does not fold case, so these two stay different paths.
  EXPECT_NE((D::Entry{"/h/a", stamp}), (D::Entry{"/h/A", stamp}));
}

TEST(DuplicateRecords, ResultsAndDiscoveriesWriteEveryMemberInFieldOrder) {
  EXPECT_EQ(records::encodeToString(D::Result{}), R"({"deletedPaths":[],"refusedPaths":[]})");
  D::Discovery discovery;
  discovery.files.push_back({"/h/a/b", 1048576});
  // The values follow the order of the summary's members, and the distinct ones would expose
  // swapped fields in the text below. Slashes in paths are expected in escaped form.
  discovery.summary = {3, 0, 1, 1, 2, 4, true};
  EXPECT_EQ(records::encodeToString(discovery),
            R"({"files":[{"path":"\/h\/a\/b","size":1048576}],"summary":{"inspected":3,"hashed":0,)"
            R"("sizeExcluded":1,"tooLarge":1,"unreadable":2,"unverifiedProject":4,"truncated":true},)"
            R"("accessLimited":false})");

  records::JsonWriter empty;
  // Digests are written as an object keyed by path, so an empty set gives braces and not an empty
  // list.
  records::encodeValue(empty, D::Digests{});
  EXPECT_EQ(empty.take(), "{}");
}

TEST(DuplicateRecords, ARepeatedPathKeepsItsPlaceAndTakesTheLaterDigest) {
  D::Digests digests;
  D::setDigest(digests, "/h/x/caf\u00e9", {"first", {}});
  D::setDigest(digests, "/h/x/b", {"b", {}});
  // This spells the first path with a combining accent, so it matches entry 0. The entry takes
  // over the new spelling as well as the new digest but stays ahead of "/h/x/b".
  D::setDigest(digests, "/h/x/cafe\u0301", {"later", {}});
  ASSERT_EQ(digests.entries().size(), 2u);
  EXPECT_EQ(digests.entries()[0].first, "/h/x/cafe\u0301");
  EXPECT_EQ(digests.entries()[0].second.hash, "later");
  records::JsonWriter writer;
  records::encodeValue(writer, digests);
  const auto back = json::parse(writer.take());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back["/h/x/b"]["hash"], "b");
  // The digest was set with an empty stamp initializer, so its members are written as zeros rather
  // than left out.
  EXPECT_EQ(back["/h/x/b"]["stamp"]["inode"], 0);
}

// A stamp whose member `key` is written as `number`, the others as in stampText().
std::string stampWith(const std::string& key, const std::string& number) {
  // The number is spliced into the text instead of being assigned to the parsed object, because a
  // JSON double would round 3.0000000000000001 to 3 before the decoder ever saw it.
  json stamp = json::parse(stampText());
  std::string text = stamp.dump();
  const std::string member = "\"" + key + "\":";
  // The key must be one of the stamp's members; a failed search would leave a meaningless offset.
  // The value then runs to the next comma, or to the closing brace for the last member.
  const auto at = text.find(member) + member.size();
  const auto end = text.find_first_of(",}", at);
  return text.replace(at, end - at, number);
}

// The plans as the row sees them: read from request bytes by the request parser.
std::optional<std::vector<D::Plan>> decodeFromRequest(const std::string& plans) {
  const auto request = parseRequest(R"({"command":"trashVerifiedDuplicates","plans":)" + plans + "}");
  // A request that does not parse gives the same empty result as a refused plan list, so the
  // tables below cover both kinds of refusal.
  if (!request) return std::nullopt;
  return rows::decodeDuplicatePlans(requestValue("plans", request->object));
}

TEST(DuplicateRecords, PlanListsDecodeOnlyWhenEveryMemberIsPresentAndWhole) {
  struct Row {
    std::string plans;
    bool decodes;
  };
  const std::string good = planText(stampText());
  // Decoding checks shape, not sense: an empty hash, a relative path and an unknown extra member
  // all pass, and 7.0 counts as the whole number 7. Quoted numbers, null and booleans are not
  // converted.
  const Row rows[] = {
      {"[" + good + "]", true},
      {"[]", true},
      {R"([{"hash":"","keep":{"path":"rel","stamp":)" + stampText() + R"(},"remove":[],"more":1}])", true},
      {"[" + planText(stampText("7.0", "-1.0")) + "]", true},
      {"[" + planText(stampText("18446744073709551615", "-9223372036854775808")) + "]", true},
      {"[" + good + "," + planText(stampText("7", "1", "")) + "]", false},  // no value: not even JSON
      {"[" + planText(stampText("7.5")) + "]", false},
      {"[" + planText(stampText("-1")) + "]", false},
      {"[" + planText(stampText("18446744073709551616")) + "]", false},
      {"[" + planText(stampText("7", "9223372036854775808")) + "]", false},
      {"[" + planText(stampText("\"7\"")) + "]", false},
      {"[" + planText(stampText("null")) + "]", false},
      {"[" + planText(stampText("true")) + "]", false},
      {R"([{"hash":1,"keep":{"path":"/k","stamp":)" + stampText() + R"(},"remove":[]}])", false},
      {R"([{"hash":"h","remove":[]}])", false},
      {R"([{"hash":"h","keep":{"path":"/k","stamp":)" + stampText() + R"(},"remove":{}}])", false},
      {R"([{"hash":"h","keep":{"path":"/k"},"remove":[]}])", false},
      {R"([{"hash":"h","keep":{"path":null,"stamp":)" + stampText() + R"(},"remove":[]}])", false},
      {"[" + good + ",5]", false},
  };
  for (const auto& row : rows) EXPECT_EQ(decodeFromRequest(row.plans).has_value(), row.decodes) << row.plans;

  // One stamp without "changedNanos" fails the whole list.
  auto list = json::parse("[" + good + "," + good + "]");
  // Only the last entry of the second plan is damaged, so a decoder that returned the plans read
  // so far would fail here.
  list[1]["remove"][0]["stamp"].erase("changedNanos");
  EXPECT_FALSE(rows::decodeDuplicatePlans(&list));

  const auto plans = decodeFromRequest("[" + good + "]");
  ASSERT_TRUE(plans);
  // Compared as parsed values, so member order and spacing do not matter.
  EXPECT_EQ(json::parse(records::encodeToString((*plans)[0])), json::parse(good));
}

// Whether a number fits is decided on its exact decimal text, not on the
// double it rounds to: -2^63 - 1 rounds to -2^63, 3.0000000000000001 to 3.
TEST(DuplicateRecords, StampMembersFitOnTheirExactValue) {
  struct Row {
    const char* key;
    const char* number;
    bool decodes;
  };
  // Exponents are applied before the test: -92233720368547758090e-1 is -9223372036854775809, one
  // below the signed minimum, and 1.8446744073709551616e19 is 2^64, one above the unsigned
  // maximum. 1e-400 would become 0 as a double but is not whole, while 100e-2 is exactly 1. A zero
  // stays zero under any exponent.
  const Row rows[] = {
      {"device", "-9223372036854775809", false},
      {"device", "-9223372036854775810", false},
      {"size", "-9223372036854775809", false},
      {"modifiedSeconds", "-9223372036854775809", false},
      {"modifiedNanos", "-9223372036854775809", false},
      {"changedSeconds", "-9223372036854775809", false},
      {"changedNanos", "-9223372036854775809", false},
      {"size", "-92233720368547758090e-1", false},
      {"size", "-9223372036854775808.5", false},
      {"size", "9223372036854775807.5", false},
      {"size", "3.0000000000000001", false},
      {"size", "1e-400", false},
      {"inode", "18446744073709551615.5", false},
      {"inode", "1.8446744073709551616e19", false},
      {"size", "-9223372036854775808", true},
      {"size", "-9223372036854775808.000", true},
      {"size", "-9.223372036854775808e18", true},
      {"size", "9223372036854775807", true},
      {"inode", "1.8446744073709551615E+19", true},
      {"size", "1e3", true},
      {"size", "100e-2", true},
      {"size", "-0.0", true},
      {"size", "0e999999999999999999999", true},
  };
  for (const auto& row : rows) {
    const auto plans = decodeFromRequest("[" + planText(stampWith(row.key, row.number)) + "]");
    EXPECT_EQ(plans.has_value(), row.decodes) << row.key << " " << row.number;
  }
  const auto plans = decodeFromRequest("[" + planText(stampWith("size", "-9.223372036854775808e18")) + "]");
  ASSERT_TRUE(plans);
  // Acceptance alone would not show a wrong conversion, so the decoded value is checked at the
  // signed minimum and, below, for an exponent form in a removed entry.
  EXPECT_EQ((*plans)[0].keep.stamp.size, std::numeric_limits<std::int64_t>::min());
  const auto thousand = decodeFromRequest("[" + planText(stampWith("inode", "1e3")) + "]");
  ASSERT_TRUE(thousand);
  EXPECT_EQ((*thousand)[0].remove[0].stamp.inode, 1000u);

  // The row answers with its own error text, before any file is looked at.
  const auto request = parseRequest(R"({"command":"trashVerifiedDuplicates","plans":[)" +
                                    planText(stampWith("size", "-9223372036854775809")) + "]}");
  ASSERT_TRUE(request);
  const auto response = rows::trashVerifiedDuplicates("trashVerifiedDuplicates", request->object);
  EXPECT_EQ(response.error, "Invalid duplicate cleanup plan");
}

TEST(DuplicateRecords, PlanListsHaveLimitsAndMustBeArrays) {
  // A null pointer is refused like a value of the wrong type, whereas an empty array decodes.
  EXPECT_FALSE(rows::decodeDuplicatePlans(nullptr));
  for (const char* text : {R"("[]")", "null", "{}", "3", "true"}) {
    const auto value = json::parse(text);
    EXPECT_FALSE(rows::decodeDuplicatePlans(&value)) << text;
  }
  const json plan = json::parse(planText(stampText()));
  // Builds a list with exactly the given totals, dealing the entries out in turn; plans must not
  // be 0 when there are entries, as it is the divisor.
  auto withEntries = [&](std::size_t plans, std::size_t entries) {
    json list = json::array();
    for (std::size_t i = 0; i < plans; ++i) {
      json one = plan;
      // The sample plan already has one removed entry, which would otherwise push the total over
      // by one per plan.
      one["remove"] = json::array();
      list.push_back(one);
    }
    for (std::size_t i = 0; i < entries; ++i) list[i % plans]["remove"].push_back(plan["keep"]);
    return list;
  };
  // Both limits are met at once: 50,000 entries over 128 plans give 80 plans 391 entries and 48
  // plans 390.
  const auto limits = withEntries(128, 50'000);
  EXPECT_TRUE(rows::decodeDuplicatePlans(&limits));
  // One entry keeps the entry total far below its limit, so only the plan count can cause the
  // refusal.
  const auto tooManyPlans = withEntries(129, 1);
  EXPECT_FALSE(rows::decodeDuplicatePlans(&tooManyPlans));
  // Here two plans hold 25,001 and 25,000 entries, one more in total than the accepted list above.
  const auto tooManyEntries = withEntries(2, 50'001);
  EXPECT_FALSE(rows::decodeDuplicatePlans(&tooManyEntries));
}

}  // namespace
}  // namespace corvane::socket
