/*
 * Opens a URL with the desktop's default application for it, once GLib has accepted its syntax;
 * one opener, made on first use, is shared.
 */
#include "platform/UrlOpener.h"

#include <gio/gio.h>

namespace corvane::platform {

bool GioUrlOpener::open(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

UrlOpener& systemUrlOpener() {
  static GioUrlOpener opener;
  return opener;
}

}  // namespace corvane::platform
