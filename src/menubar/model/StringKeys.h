// The 66 localisation keys of the tray application, one constant per text,
// named after the key ("helper_setup.menu_quit" is setupMenuQuit).
#pragma once

#include <array>
#include <string_view>

namespace corvane::menubar::string_keys {

// The string, not the constant's name, is what a caller hands to Localizer::text(), so a constant
// can be renamed freely while a changed string needs the same change wherever the texts are keyed.
// Each view points at a literal with static lifetime and can be kept or copied without dangling.
inline constexpr std::string_view setupMenuQuit = "helper_setup.menu_quit";
// Also the title of the setup window: presentSetup() puts it into windowTitle.
inline constexpr std::string_view setupMenuTitle = "helper_setup.menu_title";
// Labels the button the setup window offers once access is granted and the main application is
// installed.
inline constexpr std::string_view setupMenuOpenCorvane = "helper_setup.menu_open_corvane";
inline constexpr std::string_view setupMenuHelperUpdateAvailable = "helper_setup.menu_helper_update_available";
// The Format ending, kept in the key as "_format", sets texts that take a value apart from those
// shown as they stand.
inline constexpr std::string_view setupMenuDownloadUpdateFormat = "helper_setup.menu_download_update_format";
inline constexpr std::string_view setupMenuBarFdaRequired = "helper_setup.menu_bar_fda_required";
inline constexpr std::string_view notificationsFdaLostTitle = "helper_notifications.fda_lost_title";
inline constexpr std::string_view notificationsFdaLostBody = "helper_notifications.fda_lost_body";
inline constexpr std::string_view monitorCorvaneScanning = "helper_monitor.corvane_scanning";
// The "helper_setup2" keys are a group apart from "helper_setup", and the digit in the constants
// tells the two apart. presentSetup() looks up all eleven on every call, for both layouts,
// whatever the current state.
inline constexpr std::string_view setup2NeedsTitle = "helper_setup2.needs_title";
inline constexpr std::string_view setup2NeedsLead = "helper_setup2.needs_lead";
inline constexpr std::string_view setup2ListCaption = "helper_setup2.list_caption";
inline constexpr std::string_view setup2TurnOn = "helper_setup2.turn_on";
inline constexpr std::string_view setup2DragFallback = "helper_setup2.drag_fallback";
inline constexpr std::string_view setup2RestartNote = "helper_setup2.restart_note";
// Looked up even where nothing can be opened; SetupPresentation::showOpenSettings decides whether
// the button or the guidance text appears.
inline constexpr std::string_view setup2OpenSettings = "helper_setup2.open_settings";
inline constexpr std::string_view setup2NotNow = "helper_setup2.not_now";
inline constexpr std::string_view setup2ReadyTitle = "helper_setup2.ready_title";
inline constexpr std::string_view setup2ReadyLead = "helper_setup2.ready_lead";
inline constexpr std::string_view setup2Close = "helper_setup2.close";
inline constexpr std::string_view memoryCardTitle = "helper_memory.card_title";
inline constexpr std::string_view memoryCardSubtitle = "helper_memory.card_subtitle";
inline constexpr std::string_view memoryCardDiskTitle = "helper_memory.card_disk_title";
inline constexpr std::string_view memoryCardDiskSubtitle = "helper_memory.card_disk_subtitle";
// One action key serves the group: the disk pair above has a title and a subtitle but no action of
// its own.
inline constexpr std::string_view memoryCardAction = "helper_memory.card_action";
inline constexpr std::string_view memoryTitle = "helper_memory.title";
// This key is also the beginning of the three level keys below, so a lookup has to compare whole
// keys, not prefixes.
inline constexpr std::string_view memoryPressure = "helper_memory.pressure";
inline constexpr std::string_view memoryPressureNormal = "helper_memory.pressure_normal";
inline constexpr std::string_view memoryPressureWarning = "helper_memory.pressure_warning";
inline constexpr std::string_view memoryPressureCritical = "helper_memory.pressure_critical";
inline constexpr std::string_view memorySwap = "helper_memory.swap";
inline constexpr std::string_view memoryHeavyCaption = "helper_memory.heavy_caption";
inline constexpr std::string_view memoryQuit = "helper_memory.quit";
inline constexpr std::string_view memoryFreedFormat = "helper_memory.freed_format";
inline constexpr std::string_view memoryQuitNote = "helper_memory.quit_note";
inline constexpr std::string_view memoryDiskLow = "helper_memory.disk_low";
inline constexpr std::string_view memoryEmpty = "helper_memory.empty";
inline constexpr std::string_view settingsTitle = "helper_settings.title";
inline constexpr std::string_view settingsLaunchAtLogin = "helper_settings.launch_at_login";
inline constexpr std::string_view settingsLaunchNeedsApproval = "helper_settings.launch_needs_approval";
inline constexpr std::string_view settingsLaunchOpen = "helper_settings.launch_open";
inline constexpr std::string_view settingsDiskAccess = "helper_settings.disk_access";
inline constexpr std::string_view settingsDiskGranted = "helper_settings.disk_granted";
inline constexpr std::string_view settingsSupport = "helper_settings.support";
inline constexpr std::string_view settingsPrivacy = "helper_settings.privacy";
inline constexpr std::string_view settingsBack = "helper_settings.back";
// Here a second dot sets off the stem that related texts share, and both dots and underscores
// vanish in the constant: "helper_menu.access.title" is menuAccessTitle.
inline constexpr std::string_view menuAccessTitle = "helper_menu.access.title";
inline constexpr std::string_view menuAccessSubtitle = "helper_menu.access.subtitle";
inline constexpr std::string_view menuAccessAction = "helper_menu.access.action";
// Shared with the setup window: presentSetup() uses this title and the action below for its
// install row, so rewording either changes that window too. It does not use the subtitle.
inline constexpr std::string_view menuInstallTitle = "helper_menu.install.title";
inline constexpr std::string_view menuInstallSubtitle = "helper_menu.install.subtitle";
inline constexpr std::string_view menuInstallAction = "helper_menu.install.action";
inline constexpr std::string_view menuSpaceTitle = "helper_menu.space.title";
inline constexpr std::string_view menuSpaceSubtitle = "helper_menu.space.subtitle";
inline constexpr std::string_view menuSpaceAction = "helper_menu.space.action";
inline constexpr std::string_view menuScanNeverTitle = "helper_menu.scan_never.title";
inline constexpr std::string_view menuScanNeverSubtitle = "helper_menu.scan_never.subtitle";
inline constexpr std::string_view menuScanStaleTitleFormat = "helper_menu.scan_stale.title_format";
inline constexpr std::string_view menuScanStaleSubtitle = "helper_menu.scan_stale.subtitle";
// The key has "scan" where the titles have "scan_never" and "scan_stale": neither of those has an
// action of its own, so this one covers both.
inline constexpr std::string_view menuScanAction = "helper_menu.scan.action";
// There is no subtitle key for updates, so code that expects title, subtitle and action for every
// stem finds none here.
inline constexpr std::string_view menuUpdatesTitleFormat = "helper_menu.updates.title_format";
inline constexpr std::string_view menuUpdatesAction = "helper_menu.updates.action";
inline constexpr std::string_view menuDiskFreeFormat = "helper_menu.disk_free_format";
inline constexpr std::string_view menuReclaimableFormat = "helper_menu.reclaimable_format";
inline constexpr std::string_view menuNothingToClean = "helper_menu.nothing_to_clean";
inline constexpr std::string_view menuRecommendationAccessibility = "helper_menu.recommendation_accessibility";

// Lists the constants in declaration order. The size is written out: with too many entries the
// array does not compile, but with too few it does, and the rest are empty views. Adding a key
// therefore means a constant, an entry and a new size, 66 to 67.
inline constexpr std::array<std::string_view, 66> all = {
    setupMenuQuit,
    setupMenuTitle,
    setupMenuOpenCorvane,
    setupMenuHelperUpdateAvailable,
    setupMenuDownloadUpdateFormat,
    setupMenuBarFdaRequired,
    notificationsFdaLostTitle,
    notificationsFdaLostBody,
    monitorCorvaneScanning,
    setup2NeedsTitle,
    setup2NeedsLead,
    setup2ListCaption,
    setup2TurnOn,
    setup2DragFallback,
    setup2RestartNote,
    setup2OpenSettings,
    setup2NotNow,
    setup2ReadyTitle,
    setup2ReadyLead,
    setup2Close,
    memoryCardTitle,
    memoryCardSubtitle,
    memoryCardDiskTitle,
    memoryCardDiskSubtitle,
    memoryCardAction,
    memoryTitle,
    memoryPressure,
    memoryPressureNormal,
    memoryPressureWarning,
    memoryPressureCritical,
    memorySwap,
    memoryHeavyCaption,
    memoryQuit,
    memoryFreedFormat,
    memoryQuitNote,
    memoryDiskLow,
    memoryEmpty,
    settingsTitle,
    settingsLaunchAtLogin,
    settingsLaunchNeedsApproval,
    settingsLaunchOpen,
    settingsDiskAccess,
    settingsDiskGranted,
    settingsSupport,
    settingsPrivacy,
    settingsBack,
    menuAccessTitle,
    menuAccessSubtitle,
    menuAccessAction,
    menuInstallTitle,
    menuInstallSubtitle,
    menuInstallAction,
    menuSpaceTitle,
    menuSpaceSubtitle,
    menuSpaceAction,
    menuScanNeverTitle,
    menuScanNeverSubtitle,
    menuScanStaleTitleFormat,
    menuScanStaleSubtitle,
    menuScanAction,
    menuUpdatesTitleFormat,
    menuUpdatesAction,
    menuDiskFreeFormat,
    menuReclaimableFormat,
    menuNothingToClean,
    menuRecommendationAccessibility,
};

// Texts of this system's own beyond those 66: how access is granted on
// Linux where nothing on the desktop can switch it, in the setup view (in
// place of "Open Settings") and on the panel's card (in place of its
// action). The formats take the Flatpak application id, the snap name or
// the AppArmor profile.
inline constexpr std::string_view setup2LinuxFlatpakFormat = "helper_setup2.linux_flatpak_format";
inline constexpr std::string_view setup2LinuxSnapFormat = "helper_setup2.linux_snap_format";
inline constexpr std::string_view setup2LinuxAppArmorFormat = "helper_setup2.linux_apparmor_format";
// No Format ending: this text names no application or profile and is used as it stands.
inline constexpr std::string_view setup2LinuxHomePermissions = "helper_setup2.linux_home_permissions";
// The panel's Flatpak and snap texts take no value, unlike their setup counterparts; of the four
// panel texts only the AppArmor one is a format.
inline constexpr std::string_view menuAccessLinuxFlatpak = "helper_menu.access.linux_flatpak";
inline constexpr std::string_view menuAccessLinuxSnap = "helper_menu.access.linux_snap";
inline constexpr std::string_view menuAccessLinuxAppArmorFormat = "helper_menu.access.linux_apparmor_format";
inline constexpr std::string_view menuAccessLinuxHomePermissions = "helper_menu.access.linux_home_permissions";

// Kept out of the array of 66, so code that walks that one has to walk this one too to reach every
// text. The size must grow with the list here as well: four situations, each with a setup and a
// panel text, make eight.
inline constexpr std::array<std::string_view, 8> linuxAccess = {
    setup2LinuxFlatpakFormat,     setup2LinuxSnapFormat,        setup2LinuxAppArmorFormat,
    setup2LinuxHomePermissions,   menuAccessLinuxFlatpak,       menuAccessLinuxSnap,
    menuAccessLinuxAppArmorFormat, menuAccessLinuxHomePermissions,
};

}  // namespace corvane::menubar::string_keys
