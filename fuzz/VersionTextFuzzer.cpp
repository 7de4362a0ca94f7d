// Version texts: the published helper version the main application reports
// and the panel compares with our own. Two texts per input, split at the
// first line feed.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/model/UpdateLink.h"
#include "common/VersionComponents.h"
#include "service/PublishedVersion.h"

namespace {

using namespace corvane;

void check(bool condition) {
  if (!condition) std::abort();
}

// Keeps the settings in memory, fresh for each input. The transparent comparator std::less<> lets
// find take a string_view without building a string.
struct MemorySettings final : service::TextSettings {
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> text(std::string_view key) const override {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void setText(std::string_view key, const std::string& value) override { values[std::string(key)] = value; }
};

// The reverse of parsing: {1, 2, 3} becomes "1.2.3". The dot is left out only while the text is
// still empty.
std::string joined(const std::vector<std::int64_t>& parts) {
  std::string text;
  for (const auto part : parts) text += (text.empty() ? "" : ".") + std::to_string(part);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  // "1.2\n1.3" gives own "1.2" and published "1.3". Without a line feed, own is the whole input
  // and published is empty; later line feeds stay in published.
  const std::string own(input.substr(0, split));
  const std::string published(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  const auto ownParts = common::parseVersionComponents(own);
  const auto publishedParts = common::parseVersionComponents(published);
  // The rewritten text cannot outgrow the 32-byte limit, since it loses leading zeros and trailing
  // zero parts: "01.0" parses to {1} and is written as "1".
  for (const auto& parts : {ownParts, publishedParts}) {
    if (!parts) continue;
    check(!parts->empty());
    for (const auto part : *parts) check(part >= 0);
    // The parts written as a version text read back as themselves.
    check(common::parseVersionComponents(joined(*parts)) == parts);
  }

  const auto url = menubar::helperUpdateUrl(own, published, "ru", "https://example.com");
  if (ownParts && publishedParts) {
    const bool less = menubar::isVersionComponentsLessThan(*ownParts, *publishedParts);
    // Two versions cannot each be less than the other.
    check(!(less && menubar::isVersionComponentsLessThan(*publishedParts, *ownParts)));
    // A link is expected exactly when our own version is the older one; equal versions give none,
    // and neither does a text that fails to parse.
    check(url.has_value() == less);
  } else {
    check(!url);
  }

  MemorySettings settings;
  settings.setText(service::kPublishedVersionKey, own);
  const bool wrote = service::acceptPublishedHelperVersion(published, settings);
  // The stored value is compared as text, not by parts: with own "1.2" and published "1.2.0" a
  // write is expected although both parse to {1, 2}. An older published version is expected to be
  // written too.
  check(wrote == (publishedParts.has_value() && published != own));
  check(settings.text(service::kPublishedVersionKey) == (wrote ? published : own));
  return 0;
}
