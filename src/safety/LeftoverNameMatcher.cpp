// The leftover name matcher: tokens, keys and the matching rules.
#include "safety/LeftoverNameMatcher.h"

#include <algorithm>

#include "platform/data/Unicode.h"

namespace corvane::safety::LeftoverNameMatcher {

namespace {

// Lower-cased and composed, so that canonically equal names compare equal.
std::string folded(std::string_view text) { return platform::nfc(platform::lowercased(text)); }

bool isGeneric(const std::string& word) { return genericWords().contains(word); }

// Plain range tests do not depend on the locale, and the bytes of a multi-byte UTF-8 character
// fall outside all of these ranges.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLetter(char c) { return isAsciiLower(c) || isAsciiUpper(c); }

// The places where "([a-z])([A-Z])|([A-Za-z])([0-9])|([0-9])([A-Za-z])"
// matches, left to right and without overlap, get a space between the pair.
std::string spacedAtWordBoundaries(std::string_view text) {
  std::string out;
  // Each inserted space uses up two characters of the text, so there can be at most half as many
  // spaces as characters and the string need not grow again.
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 1 < text.size()) {
      const char a = text[i];
      const char b = text[i + 1];
      if ((isAsciiLower(a) && isAsciiUpper(b)) || (isAsciiLetter(a) && isAsciiDigit(b)) ||
          (isAsciiDigit(a) && isAsciiLetter(b))) {
        out += a;
        out += ' ';
        out += b;
        // Both characters of the pair are consumed, so the second cannot start another match:
        // "MyApp2Go" becomes "My App 2Go", with no space between "2" and "G".
        i += 2;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

const std::set<std::string>& editionWords() {
  // Tokens are lower-cased before they are looked up here, so an entry with a capital letter would
  // never match.
  static const std::set<std::string> words = {"ce",       "ee",      "ultimate", "pro",   "community", "professional",
                                              "edition",  "standard", "personal", "trial", "beta"};
  return words;
}

const std::set<std::string>& genericWords() {
  // Only a whole key or a whole token is looked up: "notes" is generic, while "notesplus" is not.
  // Adding a word makes matching stricter, removing one makes it looser.
  static const std::set<std::string> words = {
      "access",    "accessibility", "account",   "accounts",  "agent",     "app",        "apps",
      "apple",     "assistant",     "audio",     "backup",    "browser",   "cache",      "caches",
      "calendar",  "camera",        "capture",   "chat",      "cleaner",   "client",     "cloud",
      "code",      "common",        "config",    "connect",   "console",   "contacts",   "converter",
      "core",      "data",          "desktop",   "developer", "device",    "display",    "doc",
      "docs",      "document",      "documents", "download",  "downloads", "drive",      "editor",
      "example",   "extension",     "extensions", "file",     "files",     "finder",     "framework",
      "free",      "game",          "games",     "group",     "helper",    "home",       "image",
      "images",    "installer",     "keychain",  "kit",       "launcher",  "library",    "lite",
      "live",      "local",         "logs",      "mac",       "macos",     "mail",       "manager",
      "media",     "messages",      "monitor",   "music",     "network",   "news",       "note",
      "notes",     "office",        "online",    "open",      "photo",     "photos",     "player",
      "plugin",    "plugins",       "plus",      "preferences", "reader",  "recorder",   "remote",
      "safari",    "screen",        "security",  "server",    "service",   "services",   "settings",
      "setup",     "share",         "shared",    "software",  "sound",     "storage",    "store",
      "studio",    "support",       "sync",      "system",    "terminal",  "test",       "tests",
      "text",      "tool",          "tools",     "update",    "updater",   "user",       "users",
      "utility",   "utilities",     "video",     "viewer",    "voice",     "web",        "widget",
      "xcode"};
  return words;
}

const std::set<char>& separators() {
  // Each separator is a single byte; nameTokens relies on this when it compares only characters of
  // size one.
  static const std::set<char> characters = {' ', '-', '_', '.', '(', ')', '[', ']'};
  return characters;
}

const std::set<std::string>& matchableLibraryFolders() {
  static const std::set<std::string> folders = {"Application Support", "Caches", "Logs", "Preferences"};
  return folders;
}

std::vector<std::string> nameTokens(std::string_view name) {
  const std::string lower = folded(name);
  // Plain ASCII names take a shortcut: their bytes are handled one at a time, without splitting
  // the text into Unicode characters.
  const bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<std::string> tokens;
  std::string part;
  const auto finishPart = [&] {
    if (part.empty()) return;
    const bool allNumeric =
        ascii ? std::all_of(part.begin(), part.end(), isAsciiDigit)
              : std::ranges::all_of(platform::characters(part),
                                    [](const std::string& character) { return platform::isNumericCharacter(character); });
    // A part is dropped only when it is numeric or an edition word as a whole: "Foo Pro 2024"
    // gives just "foo", while "Foo2024" stays the one token "foo2024".
    if (!allNumeric && !editionWords().contains(part)) tokens.push_back(std::move(part));
    // Needed on both ways through: it discards a part that was not kept and brings a moved-from
    // string back to a known empty state.
    part.clear();
  };
  // In ASCII every byte is a character: the separators never join another.
  const auto add = [&](std::string_view character) {
    if (character.size() == 1 && separators().contains(character[0])) {
      finishPart();
      return;
    }
    part += character;
  };
  if (ascii) {
    for (std::size_t i = 0; i < lower.size(); ++i) add(std::string_view(lower).substr(i, 1));
  } else {
    for (const auto& character : platform::characters(lower)) add(character);
  }
  // The last part has no separator after it, so it must be finished here or it would be lost.
  finishPart();
  return tokens;
}

std::string nameKey(std::string_view name) {
  std::string key;
  // Separators and dropped parts leave no trace, so "My-App (2)" and "my_app" both give "myapp".
  // The key is empty when no token remains.
  for (const auto& token : nameTokens(name)) key += token;
  return key;
}

bool containsBundleID(std::string_view candidateName, std::string_view bundleIdentifier) {
  const std::string identifier = folded(bundleIdentifier);
  // An empty text is found in any string, so without this test every candidate would match.
  if (identifier.empty()) return false;
  return folded(candidateName).find(identifier) != std::string::npos;
}

bool isAppleName(std::string_view name) {
  const std::string lower = folded(name);
  // The closing dot matters: "com.applesauce.tool" is not an Apple name, while
  // "group.com.apple.notes" is.
  return lower.starts_with("com.apple.") || lower.find(".com.apple.") != std::string::npos;
}

// Tries the strongest evidence first: the bundle identifier inside the candidate, then the
// application's key at the start of the candidate's key, then one shared distinctive word. Each
// later rule is looser and so has more exclusions.
bool matches(std::string_view candidateName, std::string_view bundleIdentifier, std::string_view applicationName,
             const std::optional<std::string>& vendorName) {
  if (containsBundleID(candidateName, bundleIdentifier)) return true;
  // Stands after the identifier test, so a candidate with an Apple name can match by identifier
  // but not by the looser name rules.
  if (isAppleName(candidateName)) return false;
  const auto candidateTokens = nameTokens(candidateName);
  std::string candidateKey;
  for (const auto& token : candidateTokens) candidateKey += token;
  // Counted after separators, numbers and edition words are gone; so short a key would match by
  // chance.
  if (platform::characterCount(candidateKey) < 4) return false;

  const std::string vendorKey = vendorName ? nameKey(*vendorName) : std::string();
  const auto applicationTokens = nameTokens(applicationName);
  std::string applicationKey;
  for (const auto& token : applicationTokens) applicationKey += token;
  // The application "Blue Fern" has the key "bluefern", which begins "bluefernhelper", the key of
  // "BlueFernHelper". The key must be long enough and not generic, or the prefix would claim
  // unrelated names.
  if (platform::characterCount(applicationKey) >= 4 && !isGeneric(applicationKey) &&
      platform::hasCharacterPrefix(candidateKey, applicationKey))
    return true;

  for (const auto& word : applicationTokens) {
    // The vendor's own name says nothing about which of its products a file belongs to. With
    // vendor "Foobar" and application "Foobar Paint", the candidate "Foobar Draw" shares only
    // "foobar" and does not match. Without a vendor name the key is empty and equals no token,
    // because tokens are not empty.
    if (platform::characterCount(word) < 4 || isGeneric(word) || word == vendorKey) continue;
    for (const auto& token : candidateTokens)
      if (token == word) return true;
  }
  return false;
}

bool matchesVendorName(std::string_view candidateName, const std::optional<std::string>& vendorName) {
  if (!vendorName) return false;
  if (isAppleName(candidateName)) return false;
  const std::string vendorKey = nameKey(*vendorName);
  if (platform::characterCount(vendorKey) < 4 || isGeneric(vendorKey)) return false;
  // The whole keys must be equal, so a folder named after the vendor plus a product does not
  // match, while an added edition word or number makes no difference.
  return nameKey(candidateName) == vendorKey;
}

std::vector<std::string> wordTokens(std::string_view name) {
  if (name.ends_with(".app")) name.remove_suffix(4);
  // The spaces must go in before folding, because lower-casing removes the case changes that mark
  // the word boundaries.
  return platform::alphanumericRuns(folded(spacedAtWordBoundaries(name)));
}

std::vector<std::string> versionNumbers(std::string_view name) {
  std::vector<std::string> numbers;
  std::size_t i = 0;
  // Each pass either skips one character that is not a digit or reads one whole number: "v1.2-3"
  // gives "1.2" and "3", and "2.1_3." gives "2.1.3" without the trailing dot.
  while (i < name.size()) {
    if (!isAsciiDigit(name[i])) {
      ++i;
      continue;
    }
    std::string number;
    while (i < name.size() && isAsciiDigit(name[i])) number += name[i++];
    // A "." or "_" continues the number only when a digit follows it.
    while (i + 1 < name.size() && (name[i] == '.' || name[i] == '_') && isAsciiDigit(name[i + 1])) {
      number += '.';
      ++i;
      while (i < name.size() && isAsciiDigit(name[i])) number += name[i++];
    }
    numbers.push_back(std::move(number));
  }
  return numbers;
}

}  // namespace corvane::safety::LeftoverNameMatcher
