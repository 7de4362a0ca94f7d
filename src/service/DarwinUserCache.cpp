/*
 * Reads the user's cache folder from the configuration strings into a fixed buffer and returns it
 * as valid UTF-8.
 */
#include "service/DarwinUserCache.h"

#include <glib.h>

#include <array>
#include <cstring>

namespace corvane::service {

namespace {

constexpr std::size_t kBufferSize = 1024;

// The bytes before the first NUL as UTF-8, invalid sequences replaced by
// U+FFFD.
std::string nulTerminatedText(const char* buffer, std::size_t size) {
  // Bounded by the buffer size, so a value without a NUL is not read past its end.
  const std::size_t length = strnlen(buffer, size);
  // GLib returns a new allocation, which is copied and then released with g_free.
  gchar* valid = g_utf8_make_valid(buffer, static_cast<gssize>(length));
  std::string text(valid);
  g_free(valid);
  return text;
}

}  // namespace

std::optional<std::string> darwinUserCacheDirectory(const platform::ConfigurationStrings& strings) {
  std::array<char, kBufferSize> buffer{};
  const std::size_t needed = strings.read(platform::kDarwinUserCacheDirectoryName, buffer.data(), buffer.size());
  // A needed size of 1024 still passes; 1025 gives none rather than a cut-off path.
  if (needed == 0 || needed > kBufferSize) return std::nullopt;
  std::string text = nulTerminatedText(buffer.data(), buffer.size());
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace corvane::service
