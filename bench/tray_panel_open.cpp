// Measures how long the tray panel takes from the click to its first drawn
// frame: once cold (the views are built) and the median of 20 warm opens.
// Runs headless; prints milliseconds.
#include <sys/stat.h>

#include <QtCore/QElapsedTimer>
#include <QtQuick/QQuickView>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "TrayStandIns.h"
#include "menubar/app/TrayApplication.h"
#include "menubar/app/TrayHost.h"

using namespace corvane::menubar;

namespace {


// Hides the panel and drains events before the clock starts, so closing it is not timed. If no
// frame arrives within 5 s, the elapsed time, about 5000 ms, is returned like a measurement.
double openOnce(TrayHost& host) {
  host.hidePanel();
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  bool drawn = false;
  timer.start();
  host.showPanel();
  QQuickView& view = host.panelView();
  auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  while (!drawn && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // The lambda holds a reference to the local flag, and the view outlives this call, so the
  // connection must end here.
  QObject::disconnect(connection);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before QApplication, which picks its platform plugin while being constructed.
  bench::drawOffscreen();
  QApplication application(argc, argv);
  bench::useBenchmarkFont();

  InMemoryDefaults defaults;
  defaults.setText(defaults_keys::menuScenario, "multi");
  defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, true);
  bench::TrayParts parts;
  TrayController tray(parts.dependencies(defaults));
  tray.start();

  // Must run before the loop, since only the first open includes building the views.
  const double cold = openOnce(tray.host());
  std::vector<double> warm;
  for (int i = 0; i < 20; ++i) warm.push_back(openOnce(tray.host()));
  // With 20 sorted values the median is the mean of indexes 9 and 10, so those indexes depend on
  // the loop count.
  std::sort(warm.begin(), warm.end());
  std::printf("panel open, cold: %.2f ms\n", cold);
  std::printf("panel open, median of 20 warm opens: %.2f ms (min %.2f, max %.2f)\n",
              (warm[9] + warm[10]) / 2, warm.front(), warm.back());
  return 0;
}
