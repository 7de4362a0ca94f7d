// The footer's update link: shown when the main application has reported a
// published helper version newer than our own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::menubar {

// Compares position by position; at the first difference the smaller number
// is less; a proper prefix is less; equal lists are not.
bool isVersionComponentsLessThan(const std::vector<std::int64_t>& left,
                                 const std::vector<std::int64_t>& right);

// The update page when our short version (none when the build has none)
// is less than the published one: the site root + "/ru#extension" when the
// first preferred localisation is exactly "ru", else + "/#extension". None
// when either version does not parse.
std::optional<std::string> helperUpdateUrl(const std::optional<std::string>& ownShortVersion,
                                           std::string_view publishedVersion,
                                           std::string_view firstPreferredLocalisation,
                                           std::string_view siteRoot);

}  // namespace corvane::menubar
