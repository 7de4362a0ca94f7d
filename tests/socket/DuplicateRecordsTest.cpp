// The JSON form of the duplicate-file records and the strict decoding of
// cleanup plans.
#include <gtest/gtest.h>

#include <string>

#include "socket/CommandRows.h"
#include "socket/SocketResponse.h"

namespace corvane::socket {
namespace {

using nlohmann::json;
namespace D = safety::DuplicateFileSafety;

std::string stampText(const std::string& inode = "7", const std::string& device = "1",
                      const std::string& changedNanos = "6") {
  return R"({"device":)" + device + R"(,"inode":)" + inode +
         R"(,"size":2,"modifiedSeconds":3,"modifiedNanos":4,"changedSeconds":5,"changedNanos":)" + changedNanos + "}";
}

std::string planText(const std::string& stamp) {
  return R"({"hash":"h","keep":{"path":"/k","stamp":)" + stamp + R"(},"remove":[{"path":"/r","stamp":)" + stamp +
         "}]}";
}

TEST(DuplicateRecords, StampsKeepTheFullUnsignedInodeAndASignedDevice) {
  const D::Stamp stamp{-5, 18446744073709551615u, 1048576, 1714556400, 999999999, -1, 0};
  const std::string text = records::encodeToString(stamp);
  EXPECT_EQ(text,
            R"({"device":-5,"inode":18446744073709551615,"size":1048576,"modifiedSeconds":1714556400,)"
            R"("modifiedNanos":999999999,"changedSeconds":-1,"changedNanos":0})");
  EXPECT_EQ(records::decodeRecord<D::Stamp>(json::parse(text)), stamp);
  EXPECT_EQ(D::identityText(stamp), "-5:18446744073709551615");

  D::Stamp otherChange = stamp;
  otherChange.changedNanos = 1;
  EXPECT_NE(otherChange, stamp);
  // Paths compare as canonically equivalent texts.
  EXPECT_EQ((D::Entry{"/h/caf\u00e9", stamp}), (D::Entry{"/h/cafe\u0301", stamp}));
  EXPECT_NE((D::Entry{"/h/a", stamp}), (D::Entry{"/h/A", stamp}));
}

TEST(DuplicateRecords, ResultsAndDiscoveriesWriteEveryMemberInFieldOrder) {
  EXPECT_EQ(records::encodeToString(D::Result{}), R"({"deletedPaths":[],"refusedPaths":[]})");
  D::Discovery discovery;
  discovery.files.push_back({"/h/a/b", 1048576});
  discovery.summary = {3, 0, 1, 1, 2, 4, true};
  EXPECT_EQ(records::encodeToString(discovery),
            R"({"files":[{"path":"\/h\/a\/b","size":1048576}],"summary":{"inspected":3,"hashed":0,)"
            R"("sizeExcluded":1,"tooLarge":1,"unreadable":2,"unverifiedProject":4,"truncated":true},)"
            R"("accessLimited":false})");

  records::JsonWriter empty;
  records::encodeValue(empty, D::Digests{});
  EXPECT_EQ(empty.take(), "{}");
}

TEST(DuplicateRecords, ARepeatedPathKeepsItsPlaceAndTakesTheLaterDigest) {
  D::Digests digests;
  digests.set("/h/x/caf\u00e9", {"first", {}});
  digests.set("/h/x/b", {"b", {}});
  digests.set("/h/x/cafe\u0301", {"later", {}});
  ASSERT_EQ(digests.entries().size(), 2u);
  EXPECT_EQ(digests.entries()[0].first, "/h/x/cafe\u0301");
  EXPECT_EQ(digests.entries()[0].second.hash, "later");
  records::JsonWriter writer;
  records::encodeValue(writer, digests);
  const auto back = json::parse(writer.take());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back["/h/x/b"]["hash"], "b");
  EXPECT_EQ(back["/h/x/b"]["stamp"]["inode"], 0);
}

TEST(DuplicateRecords, PlanListsDecodeOnlyWhenEveryMemberIsPresentAndWhole) {
  struct Row {
    std::string plans;
    bool decodes;
  };
  const std::string good = planText(stampText());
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
  for (const auto& row : rows) {
    const auto value = json::parse(row.plans, nullptr, false);
    if (value.is_discarded()) {
      EXPECT_FALSE(row.decodes) << row.plans;
      continue;
    }
    EXPECT_EQ(rows::decodeDuplicatePlans(&value).has_value(), row.decodes) << row.plans;
  }

  // One stamp without "changedNanos" fails the whole list.
  auto list = json::parse("[" + good + "," + good + "]");
  list[1]["remove"][0]["stamp"].erase("changedNanos");
  EXPECT_FALSE(rows::decodeDuplicatePlans(&list));

  const auto value = json::parse("[" + good + "]");
  const auto plans = rows::decodeDuplicatePlans(&value);
  ASSERT_TRUE(plans);
  EXPECT_EQ(json::parse(records::encodeToString((*plans)[0])), json::parse(good));
}

TEST(DuplicateRecords, PlanListsHaveLimitsAndMustBeArrays) {
  EXPECT_FALSE(rows::decodeDuplicatePlans(nullptr));
  for (const char* text : {R"("[]")", "null", "{}", "3", "true"}) {
    const auto value = json::parse(text);
    EXPECT_FALSE(rows::decodeDuplicatePlans(&value)) << text;
  }
  const json plan = json::parse(planText(stampText()));
  auto withEntries = [&](std::size_t plans, std::size_t entries) {
    json list = json::array();
    for (std::size_t i = 0; i < plans; ++i) {
      json one = plan;
      one["remove"] = json::array();
      list.push_back(one);
    }
    for (std::size_t i = 0; i < entries; ++i) list[i % plans]["remove"].push_back(plan["keep"]);
    return list;
  };
  const auto limits = withEntries(128, 50'000);
  EXPECT_TRUE(rows::decodeDuplicatePlans(&limits));
  const auto tooManyPlans = withEntries(129, 1);
  EXPECT_FALSE(rows::decodeDuplicatePlans(&tooManyPlans));
  const auto tooManyEntries = withEntries(2, 50'001);
  EXPECT_FALSE(rows::decodeDuplicatePlans(&tooManyEntries));
}

}  // namespace
}  // namespace corvane::socket
