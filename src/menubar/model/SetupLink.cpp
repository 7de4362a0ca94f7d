/*
 * Recognises the setup link by cutting the text into scheme, host and path itself; a text without
 * a colon is refused at once.
 */
#include "menubar/model/SetupLink.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvane::menubar {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for most negative values, so each character arrives as unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool isSetupDeepLink(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  if (lowered(url.substr(0, colon)) != kSetupLinkScheme) return false;
  std::string_view rest = url.substr(colon + 1);
  // Cutting query and fragment first keeps a slash in them out of the path: "//setup?a=/b" becomes
  // "//setup".
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Leave out user information and port.
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
  }
  return lowered(host) == "setup" || lowered(rest) == "/setup";
}

}  // namespace corvane::menubar
