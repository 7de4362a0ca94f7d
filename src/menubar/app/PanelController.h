// The panel's adapter for QML: publishes what the panel shows (worked out
// by the plain models) as properties, and turns the views' gestures and
// buttons into model calls.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <functional>
#include <memory>
#include <optional>

#include "menubar/model/Appearance.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/LaunchAtLogin.h"
#include "menubar/model/Localization.h"
#include "menubar/model/MemoryRelief.h"
#include "menubar/model/PanelPresentation.h"
#include "menubar/model/PanelState.h"
#include "menubar/model/ReduceMotion.h"
#include "menubar/model/StatusModel.h"
#include "menubar/model/SwipeTracker.h"
#include "menubar/model/SystemServices.h"
#include "menubar/model/ThemeColors.h"
#include "menubar/model/TrayHooks.h"

class QWheelEvent;

namespace corvane::menubar {

struct PanelServices {
  HelperMenuBarStatusModel& status;
  AppearanceController& appearance;
  const Localizer& texts;
  const ColorTable& colors;
  HelperDefaults& defaults;    // standard store (published version)
  HelperDefaults& groupSuite;  // launch destination
  MainApplication& mainApp;
  UrlOpener& urls;
  const platform::Clock& clock;
  TrayHooks& hooks;
  std::optional<std::string> shortVersion;
  ReduceMotionSetting& motion;  // read at every page change
  std::function<void()> quit;
  MemoryReliefServices relief;  // for the memory screen's model
  LoginItemService& loginItem;  // for the settings screen
};

class MemoryScreen;
class SettingsScreen;

class PanelController final : public QObject {
  Q_OBJECT
  // Each property has its own signal, sent only when its value changed: a
  // refresh that changes nothing redraws and animates nothing.
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY colorsChanged)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(int screen READ screen NOTIFY screenChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString screenTitle READ screenTitle NOTIFY screenTitleChanged)
  Q_PROPERTY(QString backAccessibility READ backAccessibility NOTIFY backAccessibilityChanged)
  Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionLabelChanged)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
  Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
  Q_PROPERTY(bool slidesForward READ slidesForward NOTIFY slidesForwardChanged)
  Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)
  Q_PROPERTY(QStringList dots READ dots NOTIFY dotsChanged)
  Q_PROPERTY(QString diskText READ diskText NOTIFY diskTextChanged)
  Q_PROPERTY(bool diskLow READ diskLow NOTIFY diskLowChanged)
  Q_PROPERTY(double usedFraction READ usedFraction NOTIFY usedFractionChanged)
  Q_PROPERTY(int scanKind READ scanKind NOTIFY scanKindChanged)
  Q_PROPERTY(QString scanText READ scanText NOTIFY scanTextChanged)
  Q_PROPERTY(QString scanDate READ scanDate NOTIFY scanDateChanged)
  Q_PROPERTY(bool showOpenMainApp READ showOpenMainApp NOTIFY showOpenMainAppChanged)
  Q_PROPERTY(QString openMainAppText READ openMainAppText NOTIFY openMainAppTextChanged)
  Q_PROPERTY(QString settingsTitle READ settingsTitle NOTIFY settingsTitleChanged)
  Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY hasUpdateChanged)
  Q_PROPERTY(QString updateText READ updateText NOTIFY updateTextChanged)
  Q_PROPERTY(QString updateHelp READ updateHelp NOTIFY updateHelpChanged)
  Q_PROPERTY(QString quitText READ quitText NOTIFY quitTextChanged)
  Q_PROPERTY(bool attention READ attention NOTIFY attentionChanged)
  Q_PROPERTY(QString statusAccessibility READ statusAccessibility NOTIFY statusAccessibilityChanged)
  // The memory screen while it is shown; null on the other screens.
  Q_PROPERTY(QObject* memoryScreen READ memoryScreenObject NOTIFY memoryScreenChanged)
  // The settings screen while it is shown; null on the other screens.
  Q_PROPERTY(QObject* settingsScreen READ settingsScreenObject NOTIFY settingsScreenChanged)

 public:
  enum Screen { MainScreen = 0, SettingsScreen = 1, MemoryScreen = 2 };
  enum ScanKind { ScanResult = 0, ScanNone = 1, ScanScanning = 2 };
  Q_ENUM(Screen)
  Q_ENUM(ScanKind)

  explicit PanelController(PanelServices services, QObject* parent = nullptr);

  // Works the presentation out again and tells the views.
  void update();
  // The panel was shown: main screen, first card, a fresh snapshot.
  void panelShown();
  // The panel window was shown or hidden; the card area's scroll monitor
  // runs only while cards are on screen.
  void setPanelVisible(bool visible);
  // A refresh asked for by the panel content (opening, activation, its timer).
  void refreshStatus();
  const PanelPresentation& presentation() const { return presentation_; }
  const PanelState& state() const { return state_; }
  RecommendationSwipeTracker& swipe() { return swipe_; }
  // The card area's scroll-event monitor; true when the event is consumed.
  bool handleWheel(const QWheelEvent& event);

  bool dark() const;
  QVariantMap colors() const;
  QString fontFamily() const;
  int screen() const { return static_cast<int>(presentation_.screen); }
  QString title() const { return q(presentation_.title); }
  QString screenTitle() const { return q(presentation_.screenTitle); }
  QString backAccessibility() const { return q(presentation_.backAccessibility); }
  QString versionLabel() const { return q(presentation_.versionLabel); }
  QVariantList cards() const;
  int currentPage() const { return static_cast<int>(presentation_.currentPage); }
  bool slidesForward() const { return state_.slidesForward(); }
  bool animated() const { return state_.lastChangeAnimated(); }
  QStringList dots() const;
  QString diskText() const { return q(presentation_.diskText); }
  bool diskLow() const { return presentation_.diskLow; }
  double usedFraction() const { return presentation_.usedFraction; }
  int scanKind() const { return static_cast<int>(presentation_.scanKind); }
  QString scanText() const { return q(presentation_.scanText); }
  QString scanDate() const { return q(presentation_.scanDate.value_or("")); }
  bool showOpenMainApp() const { return presentation_.showOpenMainApp; }
  QString openMainAppText() const { return q(presentation_.openMainAppText); }
  QString settingsTitle() const { return q(presentation_.settingsTitle); }
  bool hasUpdate() const { return presentation_.updateUrl.has_value(); }
  QString updateText() const { return q(presentation_.updateText); }
  QString updateHelp() const { return q(presentation_.updateHelp); }
  QString quitText() const { return q(presentation_.quitText); }
  bool attention() const { return presentation_.attention; }
  QString statusAccessibility() const { return q(presentation_.statusAccessibility); }
  menubar::MemoryScreen* memoryScreen() const { return memoryScreen_; }
  QObject* memoryScreenObject() const;
  menubar::SettingsScreen* settingsScreen() const { return settingsScreen_; }
  QObject* settingsScreenObject() const;
  // The application became active.
  void applicationActivated();

  Q_INVOKABLE void goToPage(int page);
  // The arrow keys: the next (+1) or previous (-1) card on the main screen;
  // nothing past either end.
  Q_INVOKABLE void pageBy(int step);
  // Escape: asks whoever shows the panel to hide it.
  Q_INVOKABLE void close();
  Q_INVOKABLE void dragEnded(double dx, double dy);
  Q_INVOKABLE void setHovering(bool hovering);
  Q_INVOKABLE void performCard(int index);
  Q_INVOKABLE void toggleSettings();
  // Opens the memory screen, as the free-memory card does.
  Q_INVOKABLE void showMemoryScreen();
  Q_INVOKABLE void back();
  Q_INVOKABLE void openMainApp();
  Q_INVOKABLE void openUpdateLink();
  Q_INVOKABLE void quit();
  // "image://symbol/<name>?<colour>" for a symbol tinted with a named colour.
  Q_INVOKABLE QString symbol(const QString& name, const QString& colorName) const;
  Q_INVOKABLE QColor color(const QString& name) const;

 Q_SIGNALS:
  // The presentation was worked out again (whether or not a value changed).
  void changed();
  void darkChanged();
  void colorsChanged();
  void screenChanged();
  void titleChanged();
  void screenTitleChanged();
  void backAccessibilityChanged();
  void versionLabelChanged();
  void cardsChanged();
  void currentPageChanged();
  void slidesForwardChanged();
  void animatedChanged();
  void dotsChanged();
  void diskTextChanged();
  void diskLowChanged();
  void usedFractionChanged();
  void scanKindChanged();
  void scanTextChanged();
  void scanDateChanged();
  void showOpenMainAppChanged();
  void openMainAppTextChanged();
  void settingsTitleChanged();
  void hasUpdateChanged();
  void updateTextChanged();
  void updateHelpChanged();
  void quitTextChanged();
  void attentionChanged();
  void statusAccessibilityChanged();
  // The panel was shown again (focus goes back to no button).
  void opened();
  void closeRequested();
  void memoryScreenChanged();
  void settingsScreenChanged();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  // Sends the signal of every property whose value differs from the one
  // last sent.
  void publish();
  void screenMayHaveChanged(MenuScreen before);
  void updateScrollMonitor();

  PanelServices services_;
  PanelState state_;
  RecommendationSwipeTracker swipe_;
  PanelPresentation presentation_;
  bool panelVisible_ = false;
  // The values last published, by property index.
  QHash<int, QVariant> published_;
  // Made each time the memory screen is entered, released when it is left.
  menubar::MemoryScreen* memoryScreen_ = nullptr;
  // The same for the settings screen.
  menubar::SettingsScreen* settingsScreen_ = nullptr;
};

}  // namespace corvane::menubar
