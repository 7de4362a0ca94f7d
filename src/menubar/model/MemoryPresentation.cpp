/*
 * Fills a plain struct with ready-made strings and flags, so that the drawing code needs no
 * lookups or size formatting of its own. It reads the snapshot and the relief model without
 * changing them, and the result is a copy that has to be built again after either changes.
 */
#include "menubar/model/MemoryPresentation.h"

#include "menubar/model/Formatting.h"
#include "menubar/model/StringKeys.h"

namespace corvane::menubar {

MemoryPresentation presentMemory(const HelperMenuInput& input, const HelperMemoryReliefModel& relief,
                                 const Localizer& texts) {
  namespace k = string_keys;
  const std::string language = texts.language();
  const std::string numberLocale = texts.numberLocale();
  // Sizes share one style, language and number locale, so swap, rows and the freed line read
  // alike.
  auto bytes = [&](std::int64_t count) {
    return formatByteCount(count, ByteCountStyle::memory, language, numberLocale);
  };
  MemoryPresentation p;

  p.pressureTitle = texts.text(k::memoryPressure);
  switch (input.memory.pressure) {
    case HelperMemoryPressure::normal:
      p.pressureText = texts.text(k::memoryPressureNormal);
      p.pressureColor = "Success";
      break;
    case HelperMemoryPressure::warning:
      p.pressureText = texts.text(k::memoryPressureWarning);
      p.pressureColor = "Warning";
      break;
    case HelperMemoryPressure::critical:
      p.pressureText = texts.text(k::memoryPressureCritical);
      p.pressureColor = "Danger";
      break;
  }
  p.showSwap = input.memory.swapUsedBytes >= 1;
  p.swapTitle = texts.text(k::memorySwap);
  // Filled in even when showSwap is false; the flag alone says whether to draw it.
  p.swapText = bytes(input.memory.swapUsedBytes);

  p.heavyCaption = texts.text(k::memoryHeavyCaption);
  // Loading is tested first. The model's refresh sets it just when it has no rows, so a reload
  // keeps the old list on screen.
  if (relief.isLoading())
    p.section = MemoryPresentation::Section::loading;
  else if (!relief.apps().empty())
    p.section = MemoryPresentation::Section::list;
  else
    p.section = MemoryPresentation::Section::empty;
  for (const auto& app : relief.apps())
    p.rows.push_back({app.pid, app.name, bytes(app.footprintBytes), relief.iconName(app.pid),
                      relief.closing().contains(app.pid)});
  p.emptyText = texts.text(k::memoryEmpty);
  p.quitText = texts.text(k::memoryQuit);

  // Stays empty until something was freed, so there is no line about 0 bytes.
  if (relief.freedBytes() >= 1) p.freedText = texts.format(k::memoryFreedFormat, {bytes(relief.freedBytes())});

  p.showDiskBanner = isLowOnDisk(input.disk) && input.isCorvaneInstalled;
  p.diskLowText = texts.text(k::memoryDiskLow);
  p.diskAction = texts.text(k::menuSpaceAction);
  p.quitNote = texts.text(k::memoryQuitNote);
  return p;
}

}  // namespace corvane::menubar
