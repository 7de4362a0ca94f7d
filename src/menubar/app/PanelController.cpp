/*
 * Turns status, settings and state_ into one presentation_ and signals the properties that differ
 * from the last ones sent. Gestures and buttons go the other way, into state_ or out to a service,
 * and state_ reports its changes back through update(). The memory and settings screens are made
 * and released by screenMayHaveChanged(), so a method that may switch screens notes the current
 * one, changes state_, then makes that call.
 */
#include "menubar/app/PanelController.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QWheelEvent>

#include "menubar/app/MemoryScreen.h"
#include "menubar/app/SettingsScreen.h"
#include "menubar/app/ThemeBridge.h"
#include "menubar/model/CardContent.h"
#include "menubar/model/DeepLinks.h"
#include "platform/Result.h"

namespace corvane::menubar {

namespace {

// Pixel deltas are used as they are when the device gives them. Otherwise the angle is divided by
// 8: one wheel click of 120 becomes 15. An event with no scroll phase, as from a plain wheel,
// leaves all three phase flags false.
ScrollEvent scrollEventFrom(const QWheelEvent& event) {
  ScrollEvent scroll;
  const bool precise = !event.pixelDelta().isNull();
  scroll.hasPreciseDeltas = precise;
  // Wheel clicks come as 120 eighths of a degree; points for the trackpad.
  const QPointF delta = precise ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 8.0;
  scroll.deltaX = delta.x();
  scroll.deltaY = delta.y();
  scroll.phaseBegan = event.phase() == Qt::ScrollBegin;
  scroll.phaseEnded = event.phase() == Qt::ScrollEnd;
  scroll.hasMomentumPhase = event.phase() == Qt::ScrollMomentum;
  return scroll;
}

}  // namespace

// services_ must be initialised before swipe_, which takes its clock. Tasks that state_ defers are
// tied to this object, so they are dropped if the controller is destroyed before they run. The
// closing update() fills presentation_ before a view can read it.
PanelController::PanelController(PanelServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      state_([this](std::function<void()> task) {
        // The next turn of the main queue.
        QTimer::singleShot(0, this, std::move(task));
      }),
      swipe_(services_.clock) {
  state_.setOnChange([this] { update(); });
  update();
}

// The order matters: the scroll monitor and publish() both read the new presentation_, and
// changed() comes last, when the open screen and the single properties are already up to date.
void PanelController::update() {
  PresentationContext context{toDate(services_.clock.wallNow()), services_.shortVersion,
                              services_.defaults.text(defaults_keys::publishedVersion).value_or(""),
                              services_.texts.language(), std::string(kProductSiteRoot)};
  presentation_ = presentPanel(services_.status.input(), state_, services_.texts, context);
  updateScrollMonitor();
  if (memoryScreen_ != nullptr) memoryScreen_->update();
  if (settingsScreen_ != nullptr) settingsScreen_->update();
  publish();
  Q_EMIT changed();
}

void PanelController::publish() {
  const QMetaObject* meta = metaObject();
  // Starting at propertyOffset() leaves out the properties inherited from QObject.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    // The two screens announce themselves when they are made and let go.
    if (!property.hasNotifySignal() || property.metaType().flags().testFlag(QMetaType::PointerToQObject))
      continue;
    QVariant value = property.read(this);
    const auto last = published_.constFind(i);
    if (last != published_.constEnd() && *last == value) continue;
    // Recorded before the signal goes out, so a slot that leads back into update() finds the value
    // already published and does not send it again. The first pass finds nothing recorded and
    // signals each property it reaches.
    published_.insert(i, std::move(value));
    property.notifySignal().invoke(this, Qt::DirectConnection);
  }
}

QObject* PanelController::memoryScreenObject() const { return memoryScreen_; }
QObject* PanelController::settingsScreenObject() const { return settingsScreen_; }

void PanelController::applicationActivated() {
  if (settingsScreen_ != nullptr) settingsScreen_->applicationActivated();
}

// The switch of screens is settled before the refresh, so a memory or settings screen left open
// from last time is already let go. opened() comes last.
void PanelController::panelShown() {
  const MenuScreen before = state_.screen();
  state_.panelShown();
  screenMayHaveChanged(before);
  services_.status.refresh();
  services_.hooks.showSetupWindowIfNeeded();
  Q_EMIT opened();
}

bool PanelController::handleWheel(const QWheelEvent& event) {
  return swipe_.handleEvent(scrollEventFrom(event));
}

QString PanelController::fontFamily() const { return kViewFontFamily; }

bool PanelController::dark() const {
  return services_.appearance.colorScheme() == ColorScheme::dark;
}

QColor PanelController::color(const QString& name) const {
  return themeColor(services_.colors, name, services_.appearance.colorScheme());
}

QVariantMap PanelController::colors() const {
  return themeColorMap(services_.colors, services_.appearance.colorScheme());
}

QVariantList PanelController::cards() const {
  QVariantList list;
  for (const auto& card : presentation_.cards) {
    QVariantMap map;
    map.insert("icon", q(card.content.icon));
    map.insert("title", q(card.content.title));
    map.insert("subtitle", q(card.content.subtitle.value_or("")));
    // Lets the view tell a missing subtitle from an empty one, as both arrive as an empty string;
    // hasAction does the same for the action.
    map.insert("hasSubtitle", card.content.subtitle.has_value());
    map.insert("action", q(card.content.action.value_or("")));
    map.insert("hasAction", card.content.action.has_value());
    map.insert("isWarning", card.content.isWarning);
    map.insert("accessibility", q(card.accessibilityLabel));
    list.append(map);
  }
  return list;
}

QStringList PanelController::dots() const {
  QStringList list;
  for (const auto& label : presentation_.dotAccessibility) list.append(q(label));
  return list;
}

void PanelController::goToPage(int page) {
  state_.goToRecommendation(page, presentation_.currentPage, services_.motion.reduceMotion());
}

void PanelController::pageBy(int step) {
  if (presentation_.screen != MenuScreen::main) return;
  const std::int64_t count = static_cast<std::int64_t>(presentation_.cards.size());
  const std::int64_t page = presentation_.currentPage + step;
  // With three cards on page 2, a step of +1 gives page 3 and is ignored, as is -1 on page 0.
  if (count < 2 || page < 0 || page >= count) return;
  state_.goToRecommendation(page, presentation_.currentPage, services_.motion.reduceMotion());
}

void PanelController::close() { Q_EMIT closeRequested(); }

void PanelController::dragEnded(double dx, double dy) {
  state_.handleDragEnd(dx, dy, static_cast<std::int64_t>(presentation_.cards.size()),
                       presentation_.currentPage, services_.motion.reduceMotion());
}

void PanelController::setHovering(bool hovering) { state_.setHovering(hovering); }

void PanelController::refreshStatus() { services_.status.refresh(); }

void PanelController::setPanelVisible(bool visible) {
  panelVisible_ = visible;
  updateScrollMonitor();
}

void PanelController::updateScrollMonitor() {
  const bool cardsOnScreen =
      panelVisible_ && presentation_.screen == MenuScreen::main && !presentation_.cards.empty();
  // Runs at every update, so a monitor that is already in the wanted state is left alone and not
  // started afresh.
  if (cardsOnScreen == swipe_.isMonitoring()) return;
  if (!cardsOnScreen) {
    swipe_.stopMonitoring();
    return;
  }
  // The card count is read at each step and not captured here, so it follows later changes of the
  // presentation.
  swipe_.startMonitoring([this](int step) {
    return state_.handleScrollStep(step, static_cast<std::int64_t>(presentation_.cards.size()),
                                   services_.motion.reduceMotion());
  });
}

// state_ gets the first say: when performAction() returns true the action was handled inside the
// panel. Otherwise the recommendation's effect is carried out through a hook, a website or a deep
// link. An index outside the current cards is ignored.
void PanelController::performCard(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= presentation_.cards.size()) return;
  // A copy, because a change of state_ can run update(), which replaces presentation_ and its
  // cards.
  const HelperRecommendation recommendation = presentation_.cards[static_cast<std::size_t>(index)].recommendation;
  const MenuScreen before = state_.screen();
  if (state_.performAction(recommendation)) {
    screenMayHaveChanged(before);
    return;
  }
  const Date now = toDate(services_.clock.wallNow());
  switch (recommendationEffect(recommendation)) {
    case RecommendationEffect::nothing: break;
    case RecommendationEffect::showSetupWindow: services_.hooks.showSetupWindow(); break;
    case RecommendationEffect::openWebsite: openWebsite(services_.urls); break;
    case RecommendationEffect::smartScanLink:
      openDeepLink(LaunchDestination::smartScan, services_.groupSuite, now, services_.mainApp, services_.urls);
      break;
    case RecommendationEffect::updatesLink:
      openDeepLink(LaunchDestination::updates, services_.groupSuite, now, services_.mainApp, services_.urls);
      break;
  }
}

void PanelController::toggleSettings() {
  const MenuScreen before = state_.screen();
  state_.toggleSettings();
  screenMayHaveChanged(before);
}

void PanelController::showMemoryScreen() {
  const MenuScreen before = state_.screen();
  state_.performAction(HelperRecommendation::freeMemory(false));
  screenMayHaveChanged(before);
}

// The last update() comes after the left screen is let go, so it no longer reaches that screen.
void PanelController::back() {
  const MenuScreen before = state_.screen();
  state_.showMain();
  screenMayHaveChanged(before);
  update();
}

void PanelController::openMainApp() { menubar::openMainApp(services_.mainApp); }

void PanelController::openUpdateLink() {
  if (presentation_.updateUrl)
    platform::ignoreResult(services_.urls.open(*presentation_.updateUrl), "the user sees whether the page opened");
}

// The quit function is optional; without one the button does nothing.
void PanelController::quit() {
  if (services_.quit) services_.quit();
}

QString PanelController::symbol(const QString& name, const QString& colorName) const {
  return symbolUrl(name, color(colorName));
}

// Expects state_ to have changed already, with before read ahead of that change. The left screen
// goes before the new one is made, so going from memory to settings first announces a null memory
// screen, then the new settings screen. An unchanged screen keeps its object.
void PanelController::screenMayHaveChanged(MenuScreen before) {
  const MenuScreen after = state_.screen();
  if (before == after) return;
  if (before == MenuScreen::memory && memoryScreen_ != nullptr) {
    // The views let go of the screen before it is released.
    menubar::MemoryScreen* left = std::exchange(memoryScreen_, nullptr);
    Q_EMIT memoryScreenChanged();
    left->deleteLater();
  }
  if (after == MenuScreen::memory) {
    // The controller is the parent, so a screen still open when the controller is destroyed goes
    // with it.
    memoryScreen_ = new menubar::MemoryScreen(
        MemoryScreenServices{services_.status, services_.texts, services_.groupSuite, services_.mainApp,
                             services_.urls, services_.clock, services_.relief},
        this);
    Q_EMIT memoryScreenChanged();
  }
  if (before == MenuScreen::settings && settingsScreen_ != nullptr) {
    menubar::SettingsScreen* left = std::exchange(settingsScreen_, nullptr);
    Q_EMIT settingsScreenChanged();
    // Deferred for the same reason as above: code of this screen or its views may still be running
    // further up the call stack.
    left->deleteLater();
  }
  if (after == MenuScreen::settings) {
    settingsScreen_ = new menubar::SettingsScreen(
        SettingsScreenServices{services_.status, services_.texts, services_.loginItem, services_.urls,
                               [this] { services_.hooks.showSetupWindow(); }},
        this);
    Q_EMIT settingsScreenChanged();
  }
}

}  // namespace corvane::menubar
