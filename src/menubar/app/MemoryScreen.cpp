/*
 * Feeds the memory screen in one loop: a model or status change runs update(), which works the
 * whole presentation out again and emits changed(). Quit and smart scan go the other way, into the
 * model or out as a deep link.
 */
#include "menubar/app/MemoryScreen.h"

#include <algorithm>

#include "menubar/app/AppIcons.h"
#include "menubar/model/DeepLinks.h"

namespace corvane::menubar {

MemoryScreen::MemoryScreen(MemoryScreenServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      model_(std::make_unique<HelperMemoryReliefModel>(services_.relief)) {
  model_->setOnChange([this] { update(); });
  // Fills presentation_ before refresh(), so the getters have content while the first collection
  // runs.
  update();
  // The screen came on screen.
  model_->refresh();
}

MemoryScreen::~MemoryScreen() = default;

void MemoryScreen::update() {
  presentation_ = presentMemory(services_.status.input(), *model_, services_.texts);
  Q_EMIT changed();
}

QVariantList MemoryScreen::rows() const {
  QVariantList list;
  for (const auto& row : presentation_.rows) {
    QVariantMap map;
    map.insert(QStringLiteral("pid"), row.pid);
    map.insert(QStringLiteral("name"), q(row.name));
    map.insert(QStringLiteral("size"), q(row.sizeText));
    map.insert(QStringLiteral("icon"), appIconUrl(row.iconName));
    map.insert(QStringLiteral("closing"), row.closing);
    list.append(map);
  }
  return list;
}

void MemoryScreen::quit(int pid) {
  const auto& apps = model_->apps();
  // The pid comes from a row the view drew earlier; if that application has since left the model's
  // list, the press does nothing.
  const auto it = std::find_if(apps.begin(), apps.end(), [pid](const auto& app) { return app.pid == pid; });
  if (it != apps.end()) model_->quit(*it);
}

void MemoryScreen::openSmartScan() {
  openDeepLink(LaunchDestination::smartScan, services_.groupSuite, toDate(services_.clock.wallNow()),
               services_.mainApp, services_.urls);
}

}  // namespace corvane::menubar
