// SHA-256 (FIPS 180-4) through OpenSSL, fed piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane::platform {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once the library has failed; the digest is then never given.
  bool update(const void* bytes, std::size_t size);
  std::optional<Digest> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool failed_ = false;
};

// Two lower-case hexadecimal digits per byte, in byte order.
std::string lowercaseHex(const std::uint8_t* bytes, std::size_t size);

}  // namespace corvane::platform
