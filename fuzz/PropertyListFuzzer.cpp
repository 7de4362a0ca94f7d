// Property lists, XML and binary, as the helper reads them from launch-agent
// files, the login-window file, backups and bundles. Whatever the bytes, the
// reader answers or refuses; a list it reads has an XML form that reads back
// to the same list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/formats/PropertyList.h"

namespace {

using corvane::platform::PropertyList;

void check(bool condition) {
  if (!condition) std::abort();
}

// The keys the helper looks up.
constexpr const char* kKeys[] = {"Label",           "Program",    "ProgramArguments",
                                 "CFBundleIdentifier", "CFBundleExecutable", "CFBundleName",
                                 "CFBundleDisplayName", "CFBundleShortVersionString", "LSUIElement",
                                 "LSBackgroundOnly", "AutoLaunchedApplicationDictionary", "Path",
                                 "Device Name",     "Display Name", "Last Backup Date"};

void lookUp(const PropertyList& list, int level) {
  for (const char* key : kKeys) {
    (void)list.string(key);
    (void)list.boolean(key);
    (void)list.stringArray(key);
    if (const auto dictionaries = list.dictionaryArray(key); dictionaries && level == 0)
      for (const auto& dictionary : *dictionaries) lookUp(dictionary, level + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto list = PropertyList::parse(bytes);
  if (!list) return 0;
  lookUp(*list, 0);

  const auto xml = list->xml();
  if (!xml) return 0;
  const auto again = PropertyList::parse(*xml);
  check(again.has_value());
  check(again->xml() == xml);

  // Replacing an array keeps the rest of the list writable.
  if (auto entries = list->dictionaryArray("AutoLaunchedApplicationDictionary"); entries && !entries->empty()) {
    entries->pop_back();
    list->setArray("AutoLaunchedApplicationDictionary", std::move(*entries));
    check(list->xml().has_value());
  }
  return 0;
}
