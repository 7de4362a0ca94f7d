#include "service/ImageMetadata.h"

#include <libexif/exif-data.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/data/DateText.h"
#include "platform/fs/EntryStatus.h"
#include "platform/formats/ImageLibrary.h"
#include "platform/data/Utf8.h"

namespace corvane::service {

namespace {

using platform::VipsRef;

// Everything below runs on an image of the library, so the library is
// loaded.

std::optional<std::string> colorModelName(VipsImage* image) {
  switch (platform::imageLibrary().imageGuessInterpretation(image)) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB:
      return "RGB";
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
      return "Gray";
    case VIPS_INTERPRETATION_CMYK:
      return "CMYK";
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS:
      return "Lab";
    default:
      return std::nullopt;
  }
}

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// The profile's description in English, as lcms2 picks it from the
// profile's localised texts.
std::optional<std::string> profileDescription(const void* data, size_t length) {
  if (length == 0 || length > UINT32_MAX) return std::nullopt;
  std::unique_ptr<void, ProfileClose> profile(
      cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(length)));
  if (!profile) return std::nullopt;
  const cmsUInt32Number bytes = cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
  if (bytes < sizeof(wchar_t)) return std::nullopt;
  std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", wide.data(), bytes);
  std::string text;
  for (wchar_t c : wide) {
    if (c == L'\0') break;
    platform::appendUtf8(text, static_cast<char32_t>(c));
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> embeddedProfileName(VipsImage* image) {
  if (platform::imageLibrary().imageGetTypeof(image, VIPS_META_ICC_NAME) == 0) return std::nullopt;
  const void* data = nullptr;
  size_t length = 0;
  if (platform::imageLibrary().imageGetBlob(image, VIPS_META_ICC_NAME, &data, &length) != 0) return std::nullopt;
  return profileDescription(data, length);
}

struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The raw text of EXIF DateTimeOriginal, when the EXIF block has it as text.
std::optional<std::string> exifDateTimeOriginal(VipsImage* image) {
  if (platform::imageLibrary().imageGetTypeof(image, VIPS_META_EXIF_NAME) == 0) return std::nullopt;
  const void* data = nullptr;
  size_t length = 0;
  if (platform::imageLibrary().imageGetBlob(image, VIPS_META_EXIF_NAME, &data, &length) != 0 || length == 0) {
    return std::nullopt;
  }
  // libexif wants the APP1 "Exif\0\0" header in front of the TIFF structure;
  // some containers (PNG eXIf, WebP, HEIF) store the structure alone.
  static constexpr unsigned char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<unsigned char> block;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (length < sizeof kHeader || std::memcmp(bytes, kHeader, sizeof kHeader) != 0) {
    block.assign(kHeader, kHeader + sizeof kHeader);
  }
  block.insert(block.end(), bytes, bytes + length);
  if (block.size() > UINT32_MAX) return std::nullopt;

  std::unique_ptr<ExifData, ExifDataUnref> exif(exif_data_new());
  if (!exif) return std::nullopt;
  // Read what is there: with this option on, libexif would add missing
  // mandatory tags with made-up values.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif.get(), block.data(), static_cast<unsigned int>(block.size()));
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(entry->data);
  return std::string(text, strnlen(text, entry->size));
}

struct FileDates {
  std::optional<std::string> createdAt;
  std::optional<std::string> modifiedAt;
};

// The dates of the item at the path itself (a symbolic link is not followed).
FileDates fileDates(const std::string& path) {
  const auto found = platform::statEntry(path, platform::FollowLinks::no);
  if (!found) return {};
  FileDates dates;
  if (found->birth) dates.createdAt = platform::internetDateTime(found->birth->seconds);
  dates.modifiedAt = platform::internetDateTime(found->modified.seconds);
  return dates;
}

}  // namespace

std::optional<ImageMetadata> getImageMetadata(const std::string& path) {
  const VipsRef<VipsSource> source = platform::openRegularImageSource(path);
  if (!source) return std::nullopt;
  // Only the header is decoded; the pixels are never read.
  const VipsRef<VipsImage> image(
      platform::imageLibrary().imageNewFromSource(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return std::nullopt;

  ImageMetadata metadata;
  metadata.width = platform::imageLibrary().imageGetWidth(image.get());
  metadata.height = platform::imageLibrary().imageGetHeight(image.get());
  metadata.colorModel = colorModelName(image.get());
  metadata.colorProfileName = embeddedProfileName(image.get());
  FileDates dates = fileDates(path);
  metadata.createdAt = std::move(dates.createdAt);
  metadata.modifiedAt = std::move(dates.modifiedAt);
  if (const auto original = exifDateTimeOriginal(image.get())) {
    if (const auto seconds = platform::parseExifDateTime(*original)) {
      metadata.capturedAt = platform::internetDateTime(*seconds);
    }
  }
  return metadata;
}

}  // namespace corvane::service
