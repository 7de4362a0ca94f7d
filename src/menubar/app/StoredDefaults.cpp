/*
 * Passes typed reads and writes through to the settings store. Reads hand back an empty optional
 * when the store has no fitting value, and each write that reports failure ends in
 * logFailedWrite() without the caller learning of it.
 */
#include "menubar/app/StoredDefaults.h"

#include "common/HelperLog.h"

namespace corvane::menubar {

std::optional<std::string> StoredDefaults::text(std::string_view key) const { return store_.string(key); }

std::optional<double> StoredDefaults::number(std::string_view key) const {
  // The double is tried first, then the integer, which converts exactly up to 2^53.
  if (auto value = store_.doubleValue(key)) return value;
  if (auto value = store_.integer(key)) return static_cast<double>(*value);
  return std::nullopt;
}

std::optional<bool> StoredDefaults::flag(std::string_view key) const { return store_.flag(key); }

bool StoredDefaults::contains(std::string_view key) const { return store_.contains(key); }

void StoredDefaults::setText(std::string_view key, std::string value) {
  if (!store_.setString(key, value)) logFailedWrite(key);
}

void StoredDefaults::setFlag(std::string_view key, bool value) {
  if (!store_.setFlag(key, value)) logFailedWrite(key);
}

void StoredDefaults::setNumber(std::string_view key, double value) {
  if (!store_.setDouble(key, value)) logFailedWrite(key);
}

void StoredDefaults::remove(std::string_view key) {
  if (!store_.remove(key)) logFailedWrite(key);
}

void StoredDefaults::logFailedWrite(std::string_view key) const {
  // Names the key and the file but leaves the value out of the log.
  common::HelperLog::service().error("Could not write setting " + std::string(key) + " to " + store_.filePath());
}

}  // namespace corvane::menubar
