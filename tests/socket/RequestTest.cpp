/*
 * Checks the way of a request from its bytes to its reply: the parser that admits objects with a
 * text command, the typed readers of its fields, and the dispatcher that finds the handler for a
 * name. The tests share no state and open no socket. The field tests build their JSON with
 * json::parse, so the limits of parseRequest play no part in them. The reply test compares encoded
 * bytes, so key order and spacing are pinned too.
 */
#include <gtest/gtest.h>

#include <set>

#include "socket/CommandDispatcher.h"
#include "socket/RequestParameters.h"
#include "socket/RequestParser.h"

namespace corvane::socket {
namespace {

using nlohmann::json;

TEST(RequestParser, AcceptsOnlyObjectsWithATextCommand) {
  const std::pair<std::string, bool> rows[] = {
      {R"({"command":"ping"})", true},
      {R"({"command":"","x":[1,{"y":null}]})", true},
      {R"([{"command":"ping"}])", false},
      {R"({})", false},
      {R"({"command":5})", false},
      {R"({"command":null})", false},
      {"not json", false},
      {R"({"command":"ping")", false},
      {"{\"command\":\"p\xffng\"}", false},   // invalid UTF-8
      {R"({"command":"ping","n":1e400})", false},  // number out of range
      {R"({"command":"ping"} trailing)", false},
  };
  for (const auto& [text, usable] : rows) EXPECT_EQ(parseRequest(text).has_value(), usable) << text;
}

TEST(RequestParser, LimitsNestingDepth) {
  // The outer object is the first level, so depth - 1 arrays supply the rest: nested(3) gives
  // {"command":"ping","x":[[]]}.
  const auto nested = [](int depth) {
    return R"({"command":"ping","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parseRequest(nested(kMaxJsonDepth)));
  EXPECT_FALSE(parseRequest(nested(kMaxJsonDepth + 1)));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseRequest(R"({"command":"ping","x":")" + std::string(2000, '[') + R"("})"));
}

TEST(RequestParameters, FlagsNumbersTextsAndListsFollowTheirKinds) {
  const json request = json::parse(R"({
    "t": true, "one": 1, "zero": 0.0, "two": 2, "text": "true", "nul": null,
    "n1": 7.9, "n2": -3.5, "nb": true, "ns": "10", "big": 1e300, "i32big": 2147483648,
    "u": 18446744073709551615, "list": ["/a", 5, null, "/b"], "notList": "/a", "s": "", "num": 4
  })");
  EXPECT_TRUE(flagParameter(request, "t", false));
  EXPECT_TRUE(flagParameter(request, "one", false));
  EXPECT_FALSE(flagParameter(request, "zero", true));
  // One field follows both fallbacks: 2 is neither 0 nor 1, so it does not count as a flag.
  EXPECT_TRUE(flagParameter(request, "two", true));
  EXPECT_FALSE(flagParameter(request, "two", false));
  EXPECT_FALSE(flagParameter(request, "text", false));
  EXPECT_TRUE(flagParameter(request, "nul", true));
  EXPECT_TRUE(flagParameter(request, "missing", true));

  // Fractions are cut towards zero, 7.9 to 7 and -3.5 to -3; rounding down would give -4.
  EXPECT_EQ(int64Parameter(request, "n1"), 7);
  EXPECT_EQ(int64Parameter(request, "n2"), -3);
  EXPECT_EQ(int64Parameter(request, "nb"), 1);
  EXPECT_EQ(int64Parameter(request, "ns"), std::nullopt);
  EXPECT_EQ(int64Parameter(request, "nul"), std::nullopt);
  EXPECT_EQ(int64Parameter(request, "big"), std::nullopt);
  // 2^64 - 1 is held as an unsigned number above the int64 maximum; a plain cast would make it -1.
  EXPECT_EQ(int64Parameter(request, "u"), std::nullopt);
  // 2147483648 is 2^31, one above the largest int32.
  EXPECT_EQ(int32Parameter(request, "i32big"), std::nullopt);
  EXPECT_EQ(int32Parameter(request, "n2"), -3);

  EXPECT_EQ(textParameter(request, "s"), "");
  EXPECT_EQ(textParameter(request, "num"), std::nullopt);
  EXPECT_EQ(textParameter(request, "nul"), std::nullopt);

  EXPECT_EQ(stringArrayParameter(request, "list"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(stringArrayParameter(request, "notList").empty());
  // An empty list has no relative path in it, so it passes.
  EXPECT_TRUE(allPathsAbsolute({}));
  EXPECT_FALSE(allPathsAbsolute({"/a", "b"}));
}

TEST(CommandDispatcher, ComparesNamesExactlyAndAnswersUnknownOnes) {
  const json request = json::parse(R"({"command":"ping","extra":[1,2],"paths":null})");
  EXPECT_EQ(encodeResponse(handleCommand("ping", request)).bytes, R"({"success":{"pong":true}})");
  for (const std::string name : {"Ping", "PING", " ping ", "", "unknownThing"})
    EXPECT_EQ(encodeResponse(handleCommand(name, request)).bytes,
              json({{"error", "Unknown command: " + name}}).dump());
}

TEST(CommandDispatcher, KnowsThirtySixCommandsOnce) {
  const auto& table = commandTable();
  std::set<std::string_view> names;
  // The set drops repeats, so a name listed twice leaves it smaller than the table.
  for (const auto& entry : table) names.insert(entry.name);
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(table.front().name, "getStatus");
  EXPECT_EQ(table.back().name, "deleteDocumentVersion");
}

}  // namespace
}  // namespace corvane::socket
