/*
 * Writes small pictures with known properties into a scratch folder, then checks the PNG
 * thumbnails and the metadata read back from them. Thumbnails are decoded again, so the tests
 * compare dimensions and colours and not encoded bytes. Files that are not pictures go through
 * both functions, which must both answer with nothing. File times are set after the picture is
 * written, since writing would change them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/data/DateText.h"
#include "service/ImageFixtures.h"
#include "service/ImageMetadata.h"
#include "service/ServiceTestFiles.h"
#include "service/Thumbnails.h"

namespace corvane::service {
namespace {

using testing::decodePng;
using testing::ImageSpec;
using testing::PixelKind;
using testing::ScratchDir;
using testing::writeFile;
using testing::writeImage;

// The wide limits allow for JPEG loss and scaling. An empty result from pixel() fails the size
// check, so a failed decode counts as neither red nor blue.
bool isReddish(const std::vector<double>& rgb) { return rgb.size() >= 3 && rgb[0] > 180 && rgb[2] < 80; }
bool isBluish(const std::vector<double>& rgb) { return rgb.size() >= 3 && rgb[2] > 180 && rgb[0] < 80; }

// ---- Thumbnails ------------------------------------------------------------

struct SizeCase {
  // Becomes part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int width, height;
  // Is 64 bits wide so that a case can pass the largest possible limit, which must not overflow in
  // the scaling.
  std::int64_t maxPixelSize;
  int expectedWidth, expectedHeight;
};

class ThumbnailSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSize, FitsBothSidesWithoutEnlarging) {
  const SizeCase& c = GetParam();
  ScratchDir folder;
  const std::string path = folder / "image.jpg";
  writeImage(path, ImageSpec(c.width, c.height));

  // The limit applies to the longer side; the other side follows from the aspect ratio.
  const auto png = generateThumbnail(path, c.maxPixelSize);
  ASSERT_TRUE(png.has_value());
  const auto decoded = decodePng(*png);
  ASSERT_TRUE(decoded.has_value()) << "not a PNG";
  EXPECT_EQ(decoded->width, c.expectedWidth);
  EXPECT_EQ(decoded->height, c.expectedHeight);
}

// 1000x500 at limit 120 is scaled by 0.12 to 120x60, and 100x400 by 0.3 to 30x120. At limit 1,
// 300x200 would give a height of about 0.67, which has to stay at one pixel.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThumbnailSize,
    ::testing::Values(SizeCase{"DefaultSizeLandscape", 1000, 500, 120, 120, 60},
                      SizeCase{"DefaultSizePortrait", 100, 400, 120, 30, 120},
                      SizeCase{"SmallImageNotEnlarged", 50, 30, 120, 50, 30},
                      SizeCase{"HugeLimitKeepsSize", 80, 40, std::numeric_limits<std::int64_t>::max(), 80, 40},
                      SizeCase{"OnePixel", 300, 200, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Thumbnail, AppliesExifOrientation) {
  ScratchDir folder;
  const std::string path = folder / "rotated.jpg";
  // Stored landscape, red left and blue right; orientation 6 turns it a
  // quarter clockwise for display, so red ends up on top.
  writeImage(path, ImageSpec(200, 100).orientation(6));

  const auto png = generateThumbnail(path, 120);
  ASSERT_TRUE(png.has_value());
  const auto decoded = decodePng(*png);
  ASSERT_TRUE(decoded.has_value());
  // The stored 200x100 turns into 100x200, and the limit of 120 scales that by 0.6 to 60x120.
  // Without the turn it would be 120x60.
  EXPECT_EQ(decoded->width, 60);
  EXPECT_EQ(decoded->height, 120);
  // The colours meet at y = 60, so rows 10 and 110 lie well away from the blended edge.
  EXPECT_TRUE(isReddish(decoded->pixel(30, 10)));
  EXPECT_TRUE(isBluish(decoded->pixel(30, 110)));
}

TEST(Thumbnail, ReadsPngGrayAndCmykImages) {
  ScratchDir folder;
  writeImage(folder / "rgb.png", ImageSpec(240, 120));
  writeImage(folder / "gray.jpg", ImageSpec(240, 120).pixels(PixelKind::gray));
  writeImage(folder / "cmyk.jpg", ImageSpec(240, 120).pixels(PixelKind::cmyk));
  // All three sources are 240x120, so the same halved size is expected whatever the bands and the
  // format.
  for (const char* name : {"rgb.png", "gray.jpg", "cmyk.jpg"}) {
    const auto png = generateThumbnail(folder / name, 120);
    ASSERT_TRUE(png.has_value()) << name;
    const auto decoded = decodePng(*png);
    ASSERT_TRUE(decoded.has_value()) << name;
    EXPECT_EQ(decoded->width, 120) << name;
    EXPECT_EQ(decoded->height, 60) << name;
  }
}

TEST(Thumbnail, LeavesCaptureDataOutOfThePng) {
  ScratchDir folder;
  const std::string path = folder / "dated.jpg";
  writeImage(path, ImageSpec(200, 100).captured("2024:05:01 09:30:00"));
  const auto png = generateThumbnail(path, 50);
  ASSERT_TRUE(png.has_value());
  // Searches the raw bytes, both for the PNG chunk type that carries Exif and for the date itself,
  // which could also sit in a text chunk.
  const std::string bytes(png->begin(), png->end());
  EXPECT_EQ(bytes.find("eXIf"), std::string::npos);
  EXPECT_EQ(bytes.find("2024:05:01"), std::string::npos);
}

TEST(Thumbnail, NoThumbnailForZeroOrNegativeSize) {
  ScratchDir folder;
  const std::string path = folder / "image.png";
  // A valid picture, so a missing thumbnail can be due only to the requested size.
  writeImage(path, ImageSpec());
  EXPECT_FALSE(generateThumbnail(path, 0).has_value());
  EXPECT_FALSE(generateThumbnail(path, -120).has_value());
}

// Things that are not ordinary pictures, including formats whose loaders are
// not trusted with hostile files and the library's own text matrix format.
TEST(Thumbnail, NothingForFilesThatAreNotPictures) {
  ScratchDir folder;
  writeFile(folder / "notes.txt", "just some text\n");
  writeFile(folder / "matrix.mat", "2 2\n1 2\n3 4\n");
  writeFile(folder / "drawing.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
            "<rect width='10' height='10' fill='red'/></svg>");
  writeFile(folder / "pixels.ppm", "P3\n2 1\n255\n255 0 0 0 0 255\n");
  writeFile(folder / "empty.jpg", "");
  testing::makeFolders(folder / "folder.png");
  // The last name is never created, and folder.png is a folder with a picture's suffix. Both
  // functions are held to the same list.
  for (const char* name : {"notes.txt", "matrix.mat", "drawing.svg", "pixels.ppm", "empty.jpg", "folder.png",
                           "missing.png"}) {
    EXPECT_FALSE(generateThumbnail(folder / name, 120).has_value()) << name;
    EXPECT_FALSE(getImageMetadata(folder / name).has_value()) << name;
  }
}

TEST(Thumbnail, FifoAndDeviceGiveNothingAtOnce) {
  ScratchDir folder;
  const std::string fifo = folder / "pipe.jpg";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(generateThumbnail(fifo, 120).has_value());
  EXPECT_FALSE(getImageMetadata(fifo).has_value());
  // This device never reaches an end, so reading it to the end would not finish.
  EXPECT_FALSE(generateThumbnail("/dev/zero", 120).has_value());
  EXPECT_FALSE(getImageMetadata("/dev/zero").has_value());
  // Generous: the calls return at once, a hang would never return at all.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Thumbnail, FollowsSymbolicLinkToImage) {
  ScratchDir folder;
  writeImage(folder / "real.png", ImageSpec(40, 20));
  ASSERT_EQ(::symlink((folder / "real.png").c_str(), (folder / "link.png").c_str()), 0);
  const auto png = generateThumbnail(folder / "link.png", 120);
  ASSERT_TRUE(png.has_value());
  // Width 40 shows two things: the link was followed, and the small picture was not enlarged to
  // 120.
  EXPECT_EQ(decodePng(*png)->width, 40);
}

TEST(Thumbnail, LeavesNoDescriptorOpen) {
  ScratchDir folder;
  const std::string path = folder / "image.jpg";
  writeImage(path, ImageSpec());
  // F_GETFD gives -1 for a number that is not open, so each open descriptor below 1024 adds one.
  auto openDescriptors = [] {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += ::fcntl(fd, F_GETFD) != -1;
    return count;
  };
  // Counted after writeImage, so descriptors opened when the image library started belong to the
  // baseline.
  const int before = openDescriptors();
  // Repeating the calls makes a leak of one descriptor per call add up.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(generateThumbnail(path, 16).has_value());
    ASSERT_TRUE(getImageMetadata(path).has_value());
  }
  EXPECT_EQ(openDescriptors(), before);
}

// ---- Image metadata --------------------------------------------------------

struct BirthTime {
  // Empty when the file system does not report a creation time.
  std::optional<std::int64_t> seconds;
};

BirthTime birthTimeOf(const std::string& path) {
  struct statx status {};
  // A successful call is not enough: the kernel leaves the STATX_BTIME bit out of the mask when it
  // has no creation time. The link itself is examined, not its target.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0 ||
      !(status.stx_mask & STATX_BTIME)) {
    return {};
  }
  return {status.stx_btime.tv_sec};
}

TEST(ImageMetadata, ReportsSizeBeforeOrientationProfileAndDates) {
  ScratchDir folder;
  const std::string path = folder / "photo.jpg";
  writeImage(path, ImageSpec(64, 32).orientation(6).captured("2024:05:01 09:30:00").profile("Corvane Test RGB"));
  // Must come after writeImage, which would otherwise set the time to now.
  testing::setModificationTime(path, 1672628645);  // 2023-01-02T03:04:05Z

  const auto metadata = getImageMetadata(path);
  ASSERT_TRUE(metadata.has_value());
  // Orientation 6 would show this picture as 32x64, but the stored 64x32 is expected.
  EXPECT_EQ(metadata->width, 64);
  EXPECT_EQ(metadata->height, 32);
  EXPECT_EQ(metadata->colorModel, "RGB");
  EXPECT_EQ(metadata->colorProfileName, "Corvane Test RGB");
  // The Exif text has no time zone. The same clock time is expected with a Z, so the local zone
  // must not shift it.
  EXPECT_EQ(metadata->capturedAt, "2024-05-01T09:30:00Z");
  EXPECT_EQ(metadata->modifiedAt, "2023-01-02T03:04:05Z");
  const BirthTime birth = birthTimeOf(path);
  // The expectation follows what the file system offers, so the test holds with and without
  // creation times.
  if (birth.seconds) {
    EXPECT_EQ(metadata->createdAt, platform::internetDateTime(*birth.seconds));
  } else {
    EXPECT_FALSE(metadata->createdAt.has_value());
  }
}

TEST(ImageMetadata, WithoutExifOrProfileOnlyTheSizeModelAndFileDates) {
  ScratchDir folder;
  const std::string path = folder / "plain.png";
  writeImage(path, ImageSpec(17, 9));
  const auto metadata = getImageMetadata(path);
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->width, 17);
  EXPECT_EQ(metadata->height, 9);
  EXPECT_EQ(metadata->colorModel, "RGB");
  // No profile was embedded, so there is no name, although the colour model is still reported.
  EXPECT_FALSE(metadata->colorProfileName.has_value());
  EXPECT_FALSE(metadata->capturedAt.has_value());
  // Checked just for presence, since its value is the moment the file was written.
  EXPECT_TRUE(metadata->modifiedAt.has_value());
}

struct ModelCase {
  // The suffix selects the format in writeImage, so it must be one that can store the kind of
  // pixels beside it.
  const char* file;
  PixelKind kind;
  const char* model;
};

class ImageColorModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ImageColorModel, MapsToThePlatformName) {
  ScratchDir folder;
  const std::string path = folder / GetParam().file;
  writeImage(path, ImageSpec(8, 4).pixels(GetParam().kind));
  const auto metadata = getImageMetadata(path);
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->colorModel, GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(Models, ImageColorModel,
                         ::testing::Values(ModelCase{"rgb.jpg", PixelKind::rgb, "RGB"},
                                           ModelCase{"gray.jpg", PixelKind::gray, "Gray"},
                                           ModelCase{"gray.png", PixelKind::gray, "Gray"},
                                           ModelCase{"cmyk.jpg", PixelKind::cmyk, "CMYK"},
                                           ModelCase{"lab.tif", PixelKind::lab, "Lab"}),
                         [](const auto& info) {
                           // GoogleTest does not accept dots in test names, so gray.jpg becomes
                           // gray_jpg. Keeping the suffix tells the two gray cases apart.
                           std::string name = info.param.file;
                           name[name.find('.')] = '_';
                           return name;
                         });

TEST(ImageMetadata, CaptureDateOnlyWhenWellFormedAndPossible) {
  // 2024 is a leap year, so its 29 February is accepted. The refused rows have an impossible day
  // or month, dashes for colons, missing leading zeros, or blank fields.
  const struct {
    const char* exif;
    std::optional<std::string> capturedAt;
  } cases[] = {
      {"2024:02:29 23:59:59", "2024-02-29T23:59:59Z"},
      {"2023:02:29 10:00:00", std::nullopt},  // no 29 February in 2023
      {"2024:13:01 10:00:00", std::nullopt},
      {"2024-05-01 09:30:00", std::nullopt},
      {"2024:5:1 9:30:00", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
  };
  ScratchDir folder;
  for (const auto& c : cases) {
    // Every round overwrites the same file, so each answer has to come from its current contents.
    const std::string path = folder / "dated.jpg";
    writeImage(path, ImageSpec(8, 8).captured(c.exif));
    const auto metadata = getImageMetadata(path);
    // A bad date empties just its own field; the rest of the metadata must still arrive.
    ASSERT_TRUE(metadata.has_value()) << c.exif;
    EXPECT_EQ(metadata->capturedAt, c.capturedAt) << c.exif;
  }
}

TEST(ImageMetadata, FileDatesAreThoseOfTheLinkItself) {
  ScratchDir folder;
  writeImage(folder / "real.png", ImageSpec(4, 2));
  testing::setModificationTime(folder / "real.png", 1000000000);
  ASSERT_EQ(::symlink((folder / "real.png").c_str(), (folder / "link.png").c_str()), 0);
  // The link gets a different time from its target, so the expected text can come from only one of
  // them.
  testing::setModificationTime(folder / "link.png", 1600000000);

  const auto metadata = getImageMetadata(folder / "link.png");
  ASSERT_TRUE(metadata.has_value());
  // The size comes from the picture behind the link, while the date below is 1600000000, the
  // link's own time.
  EXPECT_EQ(metadata->width, 4);
  EXPECT_EQ(metadata->modifiedAt, "2020-09-13T12:26:40Z");
}

}  // namespace
}  // namespace corvane::service
