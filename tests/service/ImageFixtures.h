// Small image files made at test time, with exactly the properties a test
// needs, and decoding of the PNG bytes the helper returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::service::testing {

enum class PixelKind { rgb, gray, cmyk, lab };

// The left half is red and the right half blue (for RGB), so a rotation
// shows in the pixels.
struct ImageSpec {
  int width = 64;
  int height = 32;
  PixelKind kind = PixelKind::rgb;
  std::optional<int> exifOrientation;
  std::optional<std::string> exifDateTimeOriginal;
  // Embeds an sRGB ICC profile whose description is this text.
  std::optional<std::string> iccDescription;

  ImageSpec() = default;
  ImageSpec(int w, int h) : width(w), height(h) {}
  ImageSpec& pixels(PixelKind k) { kind = k; return *this; }
  ImageSpec& orientation(int value) { exifOrientation = value; return *this; }
  ImageSpec& captured(std::string text) { exifDateTimeOriginal = std::move(text); return *this; }
  ImageSpec& profile(std::string description) { iccDescription = std::move(description); return *this; }
};

// Writes the image in the format of the path's suffix (.jpg, .png, .tif).
void writeImage(const std::string& path, const ImageSpec& spec);

struct DecodedImage {
  int width = 0;
  int height = 0;
  int bands = 0;
  // Band values of the pixel at (x, y).
  std::vector<double> pixel(int x, int y) const;
  std::vector<std::uint8_t> png;
};

// Decodes PNG bytes; none when they are not a PNG.
std::optional<DecodedImage> decodePng(const std::vector<std::uint8_t>& bytes);

}  // namespace corvane::service::testing
