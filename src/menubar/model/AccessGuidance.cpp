/*
 * Turns what is known about the confinement into advice in two steps: one function picks a kind
 * and carries the confinement's name along, and the text functions turn that value into localized
 * wording. Both text functions go through one switch, so the setup view and the card can differ in
 * wording but not in how a kind is recognised. No state is kept between the calls.
 */
#include "menubar/model/AccessGuidance.h"

#include <string_view>

#include "menubar/model/StringKeys.h"

namespace corvane::menubar {

namespace {

// What stands in a command when the confinement gave no well-formed name.
std::string nameOr(const AccessGuidance& guidance, std::string_view placeholder) {
  return guidance.name.empty() ? std::string(placeholder) : guidance.name;
}

std::string guidanceText(const AccessGuidance& guidance, const Localizer& texts, bool card) {
  namespace k = string_keys;
  using Kind = AccessGuidance::Kind;
  switch (guidance.kind) {
    case Kind::openSettings:
      return {};
    case Kind::flatpak:
      // The card is too narrow for the command: it names the way and where
      // the whole command is shown.
      if (card) return texts.text(k::menuAccessLinuxFlatpak);
      return texts.format(k::setup2LinuxFlatpakFormat, {nameOr(guidance, "<app-id>")});
    case Kind::snap:
      if (card) return texts.text(k::menuAccessLinuxSnap);
      return texts.format(k::setup2LinuxSnapFormat, {nameOr(guidance, "snap")});
    case Kind::appArmor:
      // Unlike the Flatpak and snap cards, the card's text here also takes the name, so both keys
      // go through format.
      return texts.format(card ? k::menuAccessLinuxAppArmorFormat : k::setup2LinuxAppArmorFormat,
                          {nameOr(guidance, "?")});
    case Kind::homePermissions:
      return texts.text(card ? k::menuAccessLinuxHomePermissions : k::setup2LinuxHomePermissions);
  }
  // Each case above returns, so only a value outside the enumerators gets here.
  return {};
}

}  // namespace

AccessGuidance accessGuidanceFor(const platform::Confinement& confinement, bool hasSettingsTarget) {
  using Kind = platform::Confinement::Kind;
  // A target outranks any confinement. The default value is openSettings with an empty name, for
  // which guidanceText gives an empty string.
  if (hasSettingsTarget) return {};
  switch (confinement.kind) {
    case Kind::flatpak: return {AccessGuidance::Kind::flatpak, confinement.name};
    case Kind::snap: return {AccessGuidance::Kind::snap, confinement.name};
    case Kind::appArmor: return {AccessGuidance::Kind::appArmor, confinement.name};
    case Kind::none: break;
  }
  return {AccessGuidance::Kind::homePermissions, {}};
}

std::string setupGuidanceText(const AccessGuidance& guidance, const Localizer& texts) {
  return guidanceText(guidance, texts, false);
}

std::string cardGuidanceText(const AccessGuidance& guidance, const Localizer& texts) {
  return guidanceText(guidance, texts, true);
}

}  // namespace corvane::menubar
