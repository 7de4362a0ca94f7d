/*
 * Passes URLs to GIO for launching and turns paths into file URLs, freeing what GLib allocates.
 */
#include "platform/desktop/UrlOpener.h"

#include <gio/gio.h>

namespace corvane::platform {

bool GioUrlOpener::open(const std::string& url) {
  // The text must be an absolute URI: "notes.txt" has no scheme and is refused before any launch.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

std::string fileUrl(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // GLib gives null for a path that is not absolute.
  if (uri == nullptr) return {};
  std::string url(uri);
  g_free(uri);
  return url;
}

UrlOpener& systemUrlOpener() {
  static GioUrlOpener opener;
  return opener;
}

}  // namespace corvane::platform
