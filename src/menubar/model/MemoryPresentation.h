// What the memory screen draws, worked out from the status snapshot, the
// relief model and the texts: pressure and swap, the heavy applications
// with their sizes, the freed line, the low-disk banner and the quit note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menubar/model/Localization.h"
#include "menubar/model/MemoryRelief.h"
#include "menubar/model/MenuInput.h"

namespace corvane::menubar {

struct HeavyAppRow {
  std::int32_t pid = 0;
  std::string name;
  std::string sizeText;  // memory style
  std::optional<std::string> iconName;
  bool closing = false;  // a spinner instead of the Quit button
};

struct MemoryPresentation {
  enum class Section { loading, list, empty };

  std::string pressureTitle;
  std::string pressureText;
  std::string pressureColor;  // the named colour of the level
  bool showSwap = false;      // from one byte of swap in use
  std::string swapTitle;
  std::string swapText;

  std::string heavyCaption;
  Section section = Section::empty;
  std::vector<HeavyAppRow> rows;
  std::string emptyText;
  std::string quitText;

  std::optional<std::string> freedText;  // from one byte freed

  bool showDiskBanner = false;
  std::string diskLowText;
  std::string diskAction;

  std::string quitNote;
};

MemoryPresentation presentMemory(const HelperMenuInput& input, const HelperMemoryReliefModel& relief,
                                 const Localizer& texts);

}  // namespace corvane::menubar
