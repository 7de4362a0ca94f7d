/*
 * Checks how a result carries either a value or an error, using real descriptors and files under
 * /proc. The helpers fail in the ways callers would, so errors travel through them with domain,
 * code and errno intact.
 */
#include "platform/Result.h"
#include "platform/fs/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/UniqueFd.h"

namespace corvane::platform {
namespace {

Result<UniqueFd> openForReading(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return fileReadError(errno, path);
  // The descriptor is moved into the result, since it has a single owner.
  return fd;
}

// Passes a failure on to a caller with another value type.
Result<std::string> firstLine(const char* path) {
  auto opened = openForReading(path);
  if (!opened) return opened.error();
  char byte = 0;
  std::string line;
  while (::read(opened->get(), &byte, 1) == 1 && byte != '\n') line += byte;
  return line;
}

// Releasing first keeps the destructor from closing the number again. The second close then fails
// with EBADF, as long as nothing else opens a descriptor in between.
Status closeTwice(UniqueFd fd) {
  const int raw = fd.release();
  ::close(raw);
  if (::close(raw) != 0) return posixError(errno);
  return {};
}

TEST(ResultTest, CarriesAMoveOnlyValueOutAndAFailureAcrossValueTypes) {
  auto opened = openForReading("/proc/self/status");
  ASSERT_TRUE(opened.ok());
  UniqueFd fd = std::move(opened).value();
  EXPECT_TRUE(fd.valid());

  const auto line = firstLine("/proc/self/status");
  ASSERT_TRUE(line);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(line->rfind("Name:", 0), 0u);

  const auto missing = firstLine("/proc/self/no-such-entry");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().domain, error_domain::cocoa);
  EXPECT_EQ(missing.error().code, cocoa_code::fileReadNoSuchFile);
  EXPECT_EQ(missing.error().underlyingErrno, ENOENT);
}

TEST(ResultTest, StatusIsSuccessUnlessItHoldsAnError) {
  const Status fine;
  EXPECT_TRUE(fine.ok());

  UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const Status closed = closeTwice(std::move(fd));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().tag(), "[NSPOSIXErrorDomain:" + std::to_string(EBADF) + "]");
}

TEST(ResultTest, AskingForTheMissingSideThrowsRatherThanReadingGarbage) {
  const Result<std::int64_t> size = std::int64_t{42};
  EXPECT_THROW(static_cast<void>(size.error()), std::bad_variant_access);
  EXPECT_THROW(static_cast<void>(Status().error()), std::bad_optional_access);
}

}  // namespace
}  // namespace corvane::platform
