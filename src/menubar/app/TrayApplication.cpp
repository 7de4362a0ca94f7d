#include "menubar/app/TrayApplication.h"

#include <limits.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>

#include <cstdio>

#include "menubar/app/DesktopNotifications.h"
#include "menubar/app/DesktopMotion.h"
#include "menubar/app/DesktopServices.h"
#include "menubar/app/DesktopTheme.h"
#include "menubar/app/LinkChannel.h"
#include "menubar/app/PanelController.h"
#include "menubar/app/PidfdExitWatcher.h"
#include "menubar/app/SetupWindow.h"
#include "menubar/app/StatusIcon.h"
#include "menubar/app/QtMainQueue.h"
#include "menubar/app/QtScheduler.h"
#include "menubar/app/Rendering.h"
#include "menubar/app/Symbols.h"
#include "menubar/app/TrayHost.h"
#include "menubar/model/DeepLinks.h"
#include "menubar/model/SetupLink.h"
#include "menubar/model/SummaryPayload.h"
#include "platform/apps/DesktopEntries.h"
#include "platform/process/ProcessTable.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/TerminationSignals.h"
#include "platform/user/GroupContainer.h"
#include "platform/user/HomeFolders.h"
#include "common/HelperLog.h"

namespace corvane::menubar {

namespace {

// SIGTERM and SIGINT wake the main loop, which quits, so the process ends
// through the same path as Quit.
std::unique_ptr<QSocketNotifier> quitOnTerminationSignals() {
  const int signalled = platform::terminationSignalDescriptor();
  if (signalled < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalled, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
    platform::drainTerminationSignals();
    QCoreApplication::quit();
  });
  return notifier;
}

// A second instance that lost the race for the lock: the first one may not
// listen for links yet, so it is asked for a little while.
bool handLinksOver(const std::optional<std::string>& channelPath, const std::vector<std::string>& links) {
  if (!channelPath) return false;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (LinkChannel::forward(*channelPath, links)) return true;
    ::usleep(100'000);
  }
  return false;
}

std::string readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Without a display Qt warns, for every window shown, that the offscreen
// platform cannot raise it or pass on its size hints. Nothing is wrong
// then, so those lines stay out of the log; every other message passes.
QtMessageHandler qtHandler = nullptr;
void quietOffscreenMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (qtHandler != nullptr) {
    qtHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

std::optional<StringTable> loadStringTable(const std::string& language) {
  const auto text = readResource(QStringLiteral(":/corvane/localization/%1.json").arg(QString::fromStdString(language)));
  if (text.empty()) return std::nullopt;
  return StringTable::parse(text, language);
}

HelperIdentity ownIdentity(const std::vector<std::string>& applicationFolders, const std::string& language) {
  HelperIdentity identity;
  identity.executable = platform::systemProcessTable().path(platform::ownProcessId(), PATH_MAX);
  const auto entry = platform::findDesktopEntry(applicationFolders, kHelperDesktopEntry, language);
  identity.displayName = appDisplayName(entry ? std::optional(entry->name) : std::nullopt,
                                        shippedDisplayName(readResource(QStringLiteral(":/corvane/info.json")), language),
                                        identity.executable);
  identity.iconName = entry && entry->icon ? entry->icon : std::optional<std::string>("corvanehelper");
  return identity;
}

ColorTable loadColorTable() {
  // The colours are part of the build; a table that does not load is a
  // broken build, caught by the tests, so an empty table (all black) is
  // only a last resort.
  return ColorTable::parse(readResource(QStringLiteral(":/corvane/colors.json"))).value_or(ColorTable{});
}

// Carries the appearance into the panel: the scheme the views use comes
// from the controller, so applying only needs a redraw.
class TrayController::Target final : public AppearanceTarget {
 public:
  explicit Target(TrayController& owner) : owner_(owner) {}
  bool applicationExists() const override { return QCoreApplication::instance() != nullptr; }
  void setApplicationAppearance(std::optional<ColorScheme>) override {}
  void restyleWindows() override {
    if (owner_.panel_) owner_.panel_->update();
    if (owner_.setupWindow_) owner_.setupWindow_->update();
  }

 private:
  TrayController& owner_;
};

// Every theme signal also reaches the status icon: the tray's colours may
// change with the theme even when the light/dark reading stays the same.
class TrayController::ThemeRelay final : public SystemThemeSource {
 public:
  ThemeRelay(SystemThemeSource& source, TrayController& owner) : source_(source), owner_(owner) {}
  bool readSystemIsDark() override { return source_.readSystemIsDark(); }
  void observe(std::function<void()> onChange) override {
    source_.observe([this, onChange = std::move(onChange)] {
      onChange();
      if (owner_.host_) owner_.host_->themeChanged();
    });
  }

 private:
  SystemThemeSource& source_;
  TrayController& owner_;
};

TrayController::TrayController(TrayDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      texts_(loadStringTable(deps_.language), loadStringTable(std::string(kBaseLanguage)), deps_.numberLocale),
      colors_(loadColorTable()),
      mainQueue_(std::make_unique<QtMainQueue>(this)),
      scheduler_(std::make_unique<QtScheduler>()),
      exits_(std::make_unique<PidfdExitWatcher>()),
      workers_(std::make_unique<platform::WorkerPool>(2)) {
  status_ = std::make_unique<HelperMenuBarStatusModel>(StatusModelServices{
      deps_.defaults, deps_.probes, deps_.mainApp, deps_.memory, deps_.volumes, deps_.homeFolder,
      deps_.summaryFilePath, deps_.clock, *scheduler_, deps_.notifications, *mainQueue_});
  target_ = std::make_unique<Target>(*this);
  themeRelay_ = std::make_unique<ThemeRelay>(deps_.theme, *this);
  appearance_ = std::make_unique<AppearanceController>(deps_.defaults, *themeRelay_, *target_);
  setupWindow_ = std::make_unique<SetupWindowController>(SetupWindowServices{
      deps_.defaults, deps_.probes, deps_.mainApp, deps_.urls, texts_, colors_, *appearance_, *scheduler_,
      deps_.helper.executable, deps_.helper.displayName, deps_.helper.iconName, deps_.motion});
  panelHooks_.showSetupWindow = [this] { setupWindow_->show(); };
  panelHooks_.showSetupWindowIfNeeded = [this] { setupWindow_->showIfNeeded(); };
  panelLinks_ = std::make_unique<MainApplicationLinkOpener>(deps_.urls, deps_.mainApp);
  panel_ = std::make_unique<PanelController>(
      PanelServices{*status_, *appearance_, texts_, colors_, deps_.defaults, deps_.groupSuite,
                    deps_.mainApp, *panelLinks_, deps_.clock, panelHooks_, deps_.shortVersion,
                    deps_.motion, deps_.quit,
                    MemoryReliefServices{deps_.workspace, deps_.footprints, *exits_, *scheduler_, *mainQueue_,
                                         [this](std::function<void()> work) { workers_->submit(std::move(work)); },
                                         platform::ownProcessId()},
                    deps_.loginItem});
  host_ = std::make_unique<TrayHost>(
      *panel_, colors_, *appearance_,
      StatusItemPlaces{QDBusConnection::sessionBus(),
                       statusIconThemeFolder(QString::fromStdString(deps_.helper.executable))});
  status_->setOnPublish([this] { panel_->update(); });
  appearance_->setOnChange([this] {
    panel_->update();
    setupWindow_->update();
  });
  deps_.motion.observe([this] {
    panel_->update();
    setupWindow_->motionChanged();
  });
}

TrayController::~TrayController() {
  if (openSetupObserver_) deps_.notifications.removeObserver(*openSetupObserver_);
}

void TrayController::start() {
  // The setup notification may be posted from any thread; the window is
  // shown on the main thread.
  QtMainQueue* queue = mainQueue_.get();
  openSetupObserver_ = deps_.notifications.addObserver(
      std::string(platform::notifications::openSetup), [this, queue] {
        queue->post([this] { setupWindow_->show(); });
      });
  status_->start();
  appearance_->startObservingSystemTheme();
  appearance_->apply();
  host_->showStatusItem();
  if (deps_.notices == nullptr) {
    desktopNotices_ = std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus(), deps_.defaults, texts_);
    deps_.notices = desktopNotices_.get();
  }
  checkFullDiskAccessAtLaunch(deps_.probes, deps_.defaults, *deps_.notices);
  // A tray application is not activated when it starts; its start counts
  // as the first activation, which opens the setup window on a first launch.
  setupWindow_->showIfNeeded();
}

void TrayController::openLinks(const QStringList& links) {
  for (const QString& link : links) {
    if (!isSetupDeepLink(link.toStdString())) continue;  // other links are ignored
    deps_.notifications.post(platform::notifications::openSetup);
  }
}

void TrayController::applicationActivated() {
  // An open setup window reads its state again; one opened now reads it as
  // it comes up.
  setupWindow_->applicationActivated();
  setupWindow_->showIfNeeded();
  host_->applicationActivated();
  panel_->applicationActivated();
}

HelperMenuBarStatusModel& TrayController::status() { return *status_; }
PanelController& TrayController::panel() { return *panel_; }
TrayHost& TrayController::host() { return *host_; }
SetupWindowController& TrayController::setupWindow() { return *setupWindow_; }
AppearanceController& TrayController::appearance() { return *appearance_; }

int runTrayApplication(int argc, char** argv, std::function<void()> startSocketService,
                       TrayServices services) {
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).find(':') != std::string_view::npos) links.emplace_back(argv[i]);
  // The channel of this container's helper: a helper of another container
  // is no other instance of this one.
  const auto channelPath = LinkChannel::defaultPath(platform::groupContainerPath(
      platform::kAppGroupIdentifier, platform::systemGroupContainerLocator(), platform::systemHomeFolders()));
  if (channelPath && LinkChannel::forward(*channelPath, links)) {
    common::HelperLog::service().info("Another instance is running; links handed to it.");
    return 0;
  }
  if (services.claimInstance && !services.claimInstance()) {
    if (handLinksOver(channelPath, links))
      common::HelperLog::service().info("Another instance is running; links handed to it.");
    else
      common::HelperLog::service().info("Another instance is running.");
    return 0;
  }

  // Without a display server the helper still serves its socket: Qt then
  // draws offscreen and the status item reports that it cannot be shown.
  if (!platform::environmentVariable("QT_QPA_PLATFORM") && !platform::environmentVariable("DISPLAY") &&
      !platform::environmentVariable("WAYLAND_DISPLAY"))
    platform::setEnvironmentVariable("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  chooseRendering();
  if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
    qtHandler = qInstallMessageHandler(quietOffscreenMessages);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("CorvaneHelper"));
  QApplication::setApplicationVersion(QStringLiteral(CORVANE_HELPER_VERSION));
  // One known font so the panel looks the same everywhere (and without a
  // font every glyph would be an empty box).
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));

  const auto quitNotifier = quitOnTerminationSignals();
  if (startSocketService) startSocketService();

  static InMemoryDefaults memoryDefaults;
  static InMemoryDefaults memorySuite;
  static DesktopMainApplication mainApp;
  static ServiceStatusProbes serviceProbes;
  HelperDefaults& standardDefaults = services.standardDefaults ? *services.standardDefaults : memoryDefaults;
  HelperDefaults& groupSuite = services.groupSuite ? *services.groupSuite : memorySuite;
  StatusProbes& probes = services.probes ? *services.probes : serviceProbes;
  static ProcMemoryReader memory;
  static StatvfsVolumeReader volumes;
  static SystemProcessMemorySource footprints;
  static DesktopThemeSource theme;
  static DesktopMotionSetting motion;
  platform::HomeFolders& homes = platform::systemHomeFolders();
  const std::string language = chooseLanguage(preferredLanguages(platform::processEnvironment()), {"en", "ru"});
  const auto applicationFolders = platform::applicationFolders(platform::processEnvironment(), homes.processHome());
  static platform::DesktopWorkspaceApplications workspace(language, applicationFolders);

  const HelperIdentity identity = ownIdentity(applicationFolders, language);
  static AutostartLoginItem loginItem(
      platform::AutostartEntry(platform::AutostartEntry::defaultFolder(platform::processEnvironment(), homes.processHome()),
                               kHelperDesktopEntry),
      identity.executable, identity.displayName, platform::systemUrlOpener());
  TrayController tray(TrayDependencies{
      .defaults = standardDefaults,
      .groupSuite = groupSuite,
      .probes = probes,
      .mainApp = mainApp,
      .urls = platform::systemUrlOpener(),
      .memory = memory,
      .volumes = volumes,
      .homeFolder = homes.processHome(),
      .summaryFilePath = summaryFilePath(platform::systemGroupContainerLocator(), homes),
      .clock = platform::systemClock(),
      .theme = theme,
      .notifications = platform::NotificationCenter::defaultCenter(),
      .notices = nullptr,
      .shortVersion = std::string(CORVANE_HELPER_VERSION),
      .language = language,
      .numberLocale = numberLocaleFromEnvironment(platform::processEnvironment()),
      .motion = motion,
      .quit = [] { QCoreApplication::quit(); },
      .workspace = workspace,
      .footprints = footprints,
      .helper = identity,
      .loginItem = loginItem,
  });
  tray.start();

  LinkChannel channel;
  if (channelPath && channel.listen(*channelPath)) {
    // Read off the main thread: a sender that trickles its bytes must not
    // hold up the tray.
    channel.serve([&tray](std::vector<std::string> links) {
      QStringList received;
      for (const auto& link : links) received.append(QString::fromStdString(link));
      QMetaObject::invokeMethod(&tray, [&tray, received] { tray.openLinks(received); }, Qt::QueuedConnection);
    });
  }
  QStringList initial;
  for (const auto& link : links) initial.append(QString::fromStdString(link));
  tray.openLinks(initial);

  QObject::connect(&application, &QGuiApplication::applicationStateChanged, &tray,
                   [&tray](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) tray.applicationActivated();
                   });
  application.exec();
  if (services.beforeExit) services.beforeExit();
  return 0;
}

}  // namespace corvane::menubar
