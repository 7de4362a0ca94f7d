// Ed25519 through OpenSSL's one-shot EVP_DigestSign / EVP_DigestVerify.
#include "platform/codesign/Ed25519.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <limits>

namespace corvane::platform::codesign {
namespace {

using KeyPtr = std::shared_ptr<EVP_PKEY>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The shared_ptr takes over the caller's reference and frees it with the last copy. A null key
// gives an empty-looking pointer, which callers test, and EVP_PKEY_free ignores null.
KeyPtr own(EVP_PKEY* key) { return KeyPtr(key, EVP_PKEY_free); }

// Refuses encrypted keys instead of asking for a pass phrase on the terminal.
int noPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

Result<SigningKey> SigningKey::generate() {
  KeyPtr key = own(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return Failure{"cannot generate an Ed25519 key"};
  return SigningKey(std::move(key));
}

Result<SigningKey> SigningKey::fromPem(std::string_view pem) {
  // BIO_new_mem_buf takes an int length and treats a negative one as "use strlen", so the size
  // must fit before the cast below.
  if (pem.size() > std::numeric_limits<int>::max()) return Failure{"the private key file is too large"};
  // The BIO reads pem's memory in place without copying it, which is fine because parsing ends
  // before this call returns.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return Failure{"out of memory"};
  KeyPtr key = own(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return Failure{"not an unencrypted PEM private key"};
  // The PEM reader accepts other key types too: an RSA key parses and is refused here. publicKey()
  // and sign() count on Ed25519's 32-byte key and 64-byte signature.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return Failure{"the private key is not an Ed25519 key"};
  return SigningKey(std::move(key));
}

std::string SigningKey::privateKeyPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  // The null cipher writes the key unencrypted, the form fromPem() accepts. Failure gives an empty
  // string.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied out before bio is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

PublicKey SigningKey::publicKey() const {
  PublicKey raw{};
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
  return raw;
}

Result<std::string> SigningKey::sign(std::string_view message) const {
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  // No digest is named because Ed25519 does its own hashing and takes the message in one call.
  // size goes in as the buffer's capacity and comes back as the length written.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kSignatureSize)
    return Failure{"signing failed"};
  return signature;
}

bool verifySignature(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != kSignatureSize) return false;
  KeyPtr pkey = own(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // A key or context that could not be made also yields false, so callers cannot tell it from a
  // bad signature.
  return pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace corvane::platform::codesign
