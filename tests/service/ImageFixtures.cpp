/*
 * Builds two-coloured test images with libvips, attaches the requested metadata and saves them in
 * the format named by the path suffix. A spec passes through pixel creation, then orientation,
 * capture date and profile, then the saver. Failures while writing are thrown, so a test cannot
 * continue with a missing picture. Decoding reports failure through an empty result instead,
 * because there the bytes are what is being tested.
 */
#include "service/ImageFixtures.h"

#include <lcms2.h>
#include <vips/vips.h>

#include <cstring>
#include <stdexcept>

#include "platform/formats/ImageLibrary.h"

namespace corvane::service::testing {

namespace {

using platform::VipsRef;

VipsRef<VipsImage> take(VipsImage* image, int status) {
  if (status != 0) throw std::runtime_error(std::string("vips: ") + vips_error_buffer());
  return VipsRef<VipsImage>(image);
}

// Left half one colour, right half another, in the bands of the kind.
VipsRef<VipsImage> splitImage(const ImageSpec& spec) {
  // One value per band; the length of these vectors also sets the band count of the image.
  std::vector<double> left, right;
  VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
  switch (spec.kind) {
    case PixelKind::rgb:
      left = {255, 0, 0};
      right = {0, 0, 255};
      break;
    case PixelKind::gray:
      left = {30};
      right = {220};
      interpretation = VIPS_INTERPRETATION_B_W;
      break;
    case PixelKind::cmyk:
      // CMYK values count ink, so full magenta and yellow without cyan give red, and full cyan and
      // magenta give blue.
      left = {0, 255, 255, 0};
      right = {255, 255, 0, 0};
      interpretation = VIPS_INTERPRETATION_CMYK;
      break;
    case PixelKind::lab:
      left = {50, 60, 40};
      right = {50, 10, -60};
      interpretation = VIPS_INTERPRETATION_LAB;
      break;
  }
  const int bands = static_cast<int>(left.size());
  // An odd width gives the extra column to the right half: 17 becomes 8 and 9. The width must be
  // at least 2, since vips makes no image of width 0.
  const int half = spec.width / 2;
  VipsImage* raw = nullptr;
  auto leftPart = take(raw, vips_black(&raw, half, spec.height, "bands", bands, nullptr));
  // Computes pixel * 1 + colour for each band. The black image is all zeros, so the result is the
  // flat colour itself.
  auto leftColour = take(raw, vips_linear(leftPart.get(), &raw, std::vector<double>(bands, 1).data(), left.data(),
                                          bands, nullptr));
  auto rightPart = take(raw, vips_black(&raw, spec.width - half, spec.height, "bands", bands, nullptr));
  auto rightColour = take(raw, vips_linear(rightPart.get(), &raw, std::vector<double>(bands, 1).data(),
                                           right.data(), bands, nullptr));
  auto joined = take(raw, vips_join(leftColour.get(), rightColour.get(), &raw, VIPS_DIRECTION_HORIZONTAL, nullptr));
  // Lab needs a signed type, since its right half has the value -60, which an unsigned byte cannot
  // hold.
  const VipsBandFormat format = spec.kind == PixelKind::lab ? VIPS_FORMAT_FLOAT : VIPS_FORMAT_UCHAR;
  auto cast = take(raw, vips_cast(joined.get(), &raw, format, nullptr));
  // Sets the colour space label without converting the pixel values, which are already in that
  // space.
  return take(raw, vips_copy(cast.get(), &raw, "interpretation", interpretation, nullptr));
}

// Takes the standard sRGB profile and replaces its description, so the colours keep their meaning
// while the name is the caller's.
std::vector<std::uint8_t> profileNamed(const std::string& description) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description.c_str());
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number length = 0;
  // With no buffer the call just reports the needed length; the second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(profile, nullptr, &length);
  std::vector<std::uint8_t> bytes(length);
  cmsSaveProfileToMem(profile, bytes.data(), &length);
  cmsCloseProfile(profile);
  return bytes;
}

// Has the signature libvips expects of a release callback. It pairs with the g_malloc in
// writeImage, so the two must change together.
int freeBlob(void* data, void*) {
  g_free(data);
  return 0;
}

// The length is compared first, because the unsigned subtraction would wrap for a text shorter
// than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void writeImage(const std::string& path, const ImageSpec& spec) {
  if (!platform::imageLibraryReady()) throw std::runtime_error("image library not ready");
  auto image = splitImage(spec);
  // Sets a tag and leaves the pixels as they are, so width and height in the spec are the stored
  // size.
  if (spec.exifOrientation) vips_image_set_int(image.get(), VIPS_META_ORIENTATION, *spec.exifOrientation);
  if (spec.exifDateTimeOriginal) {
    // The text is not checked here, which lets tests write malformed dates.
    vips_image_set_string(image.get(), "exif-ifd2-DateTimeOriginal", spec.exifDateTimeOriginal->c_str());
  }
  if (spec.iccDescription) {
    const auto profile = profileNamed(*spec.iccDescription);
    // libvips takes ownership of the blob and frees it later through freeBlob, whereas the profile
    // vector ends with this block.
    void* copy = g_malloc(profile.size());
    std::memcpy(copy, profile.data(), profile.size());
    vips_image_set_blob(image.get(), VIPS_META_ICC_NAME, freeBlob, copy, profile.size());
  }
  int status = 0;
  if (endsWith(path, ".jpg")) {
    // JPEG is lossy even at this quality, so tests should compare decoded colours with a
    // tolerance.
    status = vips_jpegsave(image.get(), path.c_str(), "Q", 95, nullptr);
  } else if (endsWith(path, ".png")) {
    status = vips_pngsave(image.get(), path.c_str(), nullptr);
  } else if (endsWith(path, ".tif")) {
    status = vips_tiffsave(image.get(), path.c_str(), nullptr);
  } else {
    throw std::runtime_error("unknown image suffix: " + path);
  }
  if (status != 0) throw std::runtime_error(std::string("vips save: ") + vips_error_buffer());
}

std::vector<double> DecodedImage::pixel(int x, int y) const {
  // Opens the stored PNG again on every call. The result is empty when the bytes cannot be decoded
  // or the point lies outside the image.
  VipsRef<VipsImage> image(vips_image_new_from_buffer(png.data(), png.size(), "", nullptr));
  double* values = nullptr;
  int count = 0;
  if (!image || vips_getpoint(image.get(), &values, &count, x, y, nullptr) != 0) return {};
  std::vector<double> result(values, values + count);
  // vips_getpoint allocates the array, so it is released here after its values have been copied.
  g_free(values);
  return result;
}

std::optional<DecodedImage> decodePng(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // libvips would also open other formats, so the signature decides that these bytes are a PNG.
  // The size check keeps memcmp inside the buffer.
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return std::nullopt;
  }
  VipsRef<VipsImage> image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!image) return std::nullopt;
  // The bytes are kept because pixel() decodes from them. Opening reads the header first, so
  // damage in the pixel data may show up only there.
  return DecodedImage{vips_image_get_width(image.get()), vips_image_get_height(image.get()),
                      vips_image_get_bands(image.get()), bytes};
}

}  // namespace corvane::service::testing
