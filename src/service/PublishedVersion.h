// Remembering the newest published helper version that the main application
// reports, for the panel's update offer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::service {

inline constexpr std::string_view kPublishedVersionKey = "CorvaneHelper.publishedVersion";

// The text values of the helper's standard settings, as far as this needs.
class TextSettings {
 public:
  virtual ~TextSettings() = default;
  virtual std::optional<std::string> text(std::string_view key) const = 0;
  virtual void setText(std::string_view key, const std::string& value) = 0;
};

// Stores the reported version, exactly as received, when it is a dotted
// version and differs (as plain text) from the stored one; anything else is
// ignored silently. True when it wrote.
bool acceptPublishedHelperVersion(const std::optional<std::string>& reported, TextSettings& settings);

}  // namespace corvane::service
