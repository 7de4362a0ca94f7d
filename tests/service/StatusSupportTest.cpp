/*
 * Exercises two helpers with in-memory doubles, so neither the real configuration strings nor a
 * settings store is needed. One group feeds fixed bytes and a reported length to the cache-folder
 * lookup and compares the folder it returns. The other runs the version helper on a fresh settings
 * object per case, then checks its answer, the write count and the stored text together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "service/DarwinUserCache.h"
#include "service/PublishedVersion.h"

namespace corvane::service {
namespace {

class FixedStrings final : public platform::ConfigurationStrings {
 public:
  FixedStrings(std::string value, std::size_t reported) : value_(std::move(value)), reported_(reported) {}
  std::size_t read(int name, char* buffer, std::size_t size) const override {
    if (name != platform::kDarwinUserCacheDirectoryName) return 0;
    // Copies no terminating NUL and needs a size of at least 1, because size - 1 would wrap on 0.
    std::memcpy(buffer, value_.data(), std::min(size - 1, value_.size()));
    return reported_;
  }

 private:
  std::string value_;
  std::size_t reported_;
};

// The reported length counts a terminating NUL: 22 bytes of path give 23. So 1023 bytes reported
// as 1024 still pass, while 1024 reported as 1025 give none. A lone slash yields an empty string,
// which differs from no value.
TEST(DarwinUserCacheDirectory, OneTrailingSlashRemovedAndUnusableValuesGiveNone) {
  const std::string longValue(1024, 'a');
  const struct {
    std::string value;
    std::size_t reported;
    std::optional<std::string> expected;
  } cases[] = {
      {"/var/folders/xy/abc/C/", 23, "/var/folders/xy/abc/C"},
      {"/var/folders/xy/abc/C//", 24, "/var/folders/xy/abc/C/"},
      {"/no/slash", 10, "/no/slash"},
      {"/", 2, ""},
      {"", 0, std::nullopt},
      {longValue, 1025, std::nullopt},
      {std::string(1023, 'b'), 1024, std::string(1023, 'b')},
      {"/bad\xff" "byte/", 11, "/bad\xEF\xBF\xBD" "byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(darwinUserCacheDirectory(FixedStrings(c.value, c.reported)), c.expected) << c.value;
  }
}

TEST(DarwinUserCacheDirectory, NoneOnLinux) { EXPECT_FALSE(darwinUserCacheDirectory().has_value()); }

class MemorySettings final : public TextSettings {
 public:
  std::optional<std::string> text(std::string_view key) const override {
    const auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setText(std::string_view key, const std::string& value) override {
    // Counts rewrites of an equal value too, which the map alone could not show.
    ++writes;
    values[std::string(key)] = value;
  }
  std::map<std::string, std::string> values;
  int writes = 0;
};

TEST(AcceptPublishedHelperVersion, StoresNewDottedVersionsExactlyAsReceived) {
  const struct {
    std::optional<std::string> stored;
    std::optional<std::string> reported;
    bool writes;
  } cases[] = {
      {std::nullopt, "2.1.0", true},
      {"2.1", "2.1.0", true},  // compared as text, not as versions
      {"2.1.0", "2.1.0", false},
      {"2.1.0", "01.2", true},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, "", false},
      {"1.0", "1..2", false},
      {"1.0", "2.0-beta", false},
      {"1.0", "2.x", false},
      {"1.0", " 2.0", false},
      {"1.0", std::string(16, '1') + "." + std::string(16, '2'), false},  // 33 bytes
  };
  for (const auto& c : cases) {
    MemorySettings settings;
    if (c.stored) settings.values["CorvaneHelper.publishedVersion"] = *c.stored;
    EXPECT_EQ(acceptPublishedHelperVersion(c.reported, settings), c.writes) << c.reported.value_or("<none>");
    EXPECT_EQ(settings.writes, c.writes ? 1 : 0);
    EXPECT_EQ(settings.text("CorvaneHelper.publishedVersion"), c.writes ? c.reported : c.stored);
    // A size check also catches a write under some other key.
    EXPECT_EQ(settings.values.size(), c.writes || c.stored ? 1u : 0u);
  }
}

}  // namespace
}  // namespace corvane::service
