// Loading, checking and writing the trusted-signers list.
#include "platform/codesign/TrustedSigners.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/codesign/Encoding.h"
#include "platform/codesign/Files.h"

namespace corvane::platform::codesign {
namespace {

constexpr std::size_t kMaxTrustedSignersSize = 1 << 20;

// A newline is missing because std::getline has already removed it; '\r' counts, so a CRLF line
// does not leave one stuck to the key.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line at runs of blanks.
std::vector<std::string_view> fields(std::string_view line) {
  // The views point into the caller's line and hold only while that string is unchanged.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    // After trailing blanks start equals the line's length; without this test an empty field would
    // be added, and parse relies on fields having a first character.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Reads and judges the file, giving the stamp of what was opened.
Result<TrustedSigners> loadStamped(const std::string& path, FileStamp& stamp) {
  auto fd = openRegularFile(path);
  if (!fd) {
    // Nothing was opened, so the stamp has to come from the path; the cache needs one even for a
    // refusal, to remember it by.
    stamp = stampOfPath(path);
    return fd.error();
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) {
    stamp = FileStamp{errno};
    return Failure{errnoMessage(path, errno)};
  }
  // Stamp, mode, owner and contents all come from the one open descriptor, so a file renamed over
  // the path meanwhile cannot have its contents judged by another file's owner.
  stamp = stampOf(st);
  // Whoever can change this file decides which programs are trusted.
  if ((st.st_mode & 022) != 0) return Failure{path + ": writable by group or others"};
  if (st.st_uid != 0 && st.st_uid != ::getuid())
    return Failure{path + ": owned by another user (uid " + std::to_string(st.st_uid) + ")"};
  auto text = readFdCapped(fd->get(), kMaxTrustedSignersSize);
  if (!text) return Failure{path + ": " + text.error().message};
  return TrustedSigners::parse(*text);
}

}  // namespace

Result<TrustedSigners> TrustedSigners::load(const std::string& path) {
  // Only the cache needs the stamp.
  FileStamp ignored;
  return loadStamped(path, ignored);
}

TrustedSigners TrustedSigners::parse(std::string_view text) {
  std::vector<TrustedSigner> signers;
  std::vector<std::size_t> skipped;
  std::istringstream lines{std::string(text)};
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counted before any line is passed over, so blank and comment lines keep the reported numbers
    // in step with the file.
    ++number;
    const auto parts = fields(line);
    // '#' starts a comment only at the beginning of the first field. "TEAM KEY # note" has four
    // fields and is skipped as malformed.
    if (parts.empty() || parts[0].front() == '#') continue;
    const auto key = parts.size() == 2 ? base64Decode(parts[1]) : std::nullopt;
    // The length must match exactly, because the copy below writes every decoded byte into a
    // fixed-size array.
    if (!key || key->size() != PublicKey{}.size()) {
      skipped.push_back(number);
      continue;
    }
    TrustedSigner signer{std::string(parts[0]), {}};
    std::copy(key->begin(), key->end(), signer.publicKey.begin());
    signers.push_back(std::move(signer));
  }
  return TrustedSigners(std::move(signers), std::move(skipped));
}

bool TrustedSigners::verifies(std::string_view team, std::string_view message, std::string_view signature,
                              SignatureCache* cache) const {
  // A team may be listed with several keys: each of its entries is tried in list order until one
  // verifies. A team that is not listed gives false.
  for (const auto& signer : signers_) {
    if (signer.teamIdentifier != team) continue;
    if (cache != nullptr ? cache->verify(signer.publicKey, message, signature)
                         : verifySignature(signer.publicKey, message, signature))
      return true;
  }
  return false;
}

TrustedSignersCache::Snapshot TrustedSignersCache::current() {
  // Taken before the lock, so waiting threads are not held up by this file lookup. If another
  // thread loads a newer state meanwhile, the stamps differ and the file is simply read again.
  const FileStamp now = stampOfPath(path_);
  RefusalObserver observer;
  std::optional<Snapshot> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (cached_ && cached_->stamp == now) return *cached_;
    FileStamp read;
    auto list = std::make_shared<const Result<TrustedSigners>>(loadStamped(path_, read));
    ++loads_;
    // Stored under the stamp of the file that was opened, not under now: the file may have been
    // replaced between the two, and the stamp must describe the list it sits beside.
    snapshot = Snapshot{read, std::move(list)};
    // When changedRecently holds, the result is returned but not kept, so the next call reads the
    // file again.
    if (!changedRecently(read, clock_)) cached_ = snapshot;
    // Files that are not cached are read repeatedly; comparing with the last refused stamp keeps
    // the observer from hearing of the same state each time. The stamp is recorded even when no
    // observer is set.
    if (!snapshot->list->ok() && lastRefused_ != read) {
      lastRefused_ = read;
      observer = refusalObserver_;
    }
  }
  // Runs on a copy after the lock is released, so the observer may call this object again without
  // deadlock.
  if (observer) observer(snapshot->list->error().message);
  return *snapshot;
}

void TrustedSignersCache::observeRefusals(RefusalObserver observer) {
  std::lock_guard lock(mutex_);
  refusalObserver_ = std::move(observer);
}

std::size_t TrustedSignersCache::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::string trustedSignersPath() {
  const char* configured = std::getenv(kTrustedSignersVariable);
  if (configured != nullptr && *configured != '\0') return configured;
  return std::string(kDefaultTrustedSignersPath);
}

std::string formatTrustedSigners(const std::vector<TrustedSigner>& signers) {
  std::string out;
  for (const auto& signer : signers) {
    const auto& key = signer.publicKey;
    // The identifier must contain no blanks and not begin with '#', or parse would not read the
    // line back as this signer.
    out += signer.teamIdentifier + " " +
           base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) + "\n";
  }
  return out;
}

Status writeTrustedSigners(const std::string& path, const std::vector<TrustedSigner>& signers) {
  // Mode 0644 gives group and others no write permission, which loading insists on.
  return writeFileAtomically(path, formatTrustedSigners(signers), 0644);
}

}  // namespace corvane::platform::codesign
