// Starting a desktop entry the way a desktop does (GIO reads it, splits its
// Exec and runs the program), for tests whose program writes a marker file.
#pragma once

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace corvane::platform::testing {

// Launches the entry and waits (a readiness ceiling) until the marker file
// has content.
inline ::testing::AssertionResult launchAndWaitForMarker(const std::string& entryPath, const std::string& marker) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryPath.c_str());
  if (info == nullptr) return ::testing::AssertionFailure() << "not a desktop entry: " << entryPath;
  GError* error = nullptr;
  const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  std::string why = error != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  g_object_unref(info);
  if (!launched) return ::testing::AssertionFailure() << "not launched: " << why;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ignored;
  while (!std::filesystem::exists(marker) || std::filesystem::file_size(marker, ignored) == 0) {
    if (std::chrono::steady_clock::now() > until) return ::testing::AssertionFailure() << "the program did not run";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::platform::testing
