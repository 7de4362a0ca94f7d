// What the tray panel costs on a desktop without a GPU: resident memory
// idle, after the first open and after closing; CPU over 30 s with the panel
// open and the scanning spinner turning; and the click-to-visible time of
// later opens. Runs on the display it is given (bench/run_tray_panel_cost
// starts Xvfb) with the renderer the helper itself chooses.
//
//   tray_panel_cost            the helper's own panel
//   tray_panel_cost --peer     a minimal Qt Quick window of the same size
//                              with a running busy indicator, for comparison
//
// Prints one "key value" line per figure.
#include <sys/resource.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickView>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TrayStandIns.h"
#include "menubar/app/Rendering.h"
#include "menubar/app/TrayApplication.h"
#include "menubar/app/TrayHost.h"

using namespace corvane::menubar;

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The event loop as the helper runs it: asleep until something happens.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// From the call that shows the window to its first frame on screen.
template <typename Show>
double showAndWaitForFrame(QQuickWindow& window, Show show) {
  bool drawn = false;
  auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  QElapsedTimer timer;
  timer.start();
  show();
  while (!drawn && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  if (!drawn)
    std::fprintf(stderr, "no frame within 5 s: visible %d, exposed %d\n", window.isVisible() ? 1 : 0,
                 window.isExposed() ? 1 : 0);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Idle, then the first open (which builds the window): the same steps for
// the helper's panel and the peer's window.
template <typename FirstOpen>
QQuickWindow& measureFirstOpen(FirstOpen firstOpen) {
  runFor(2000);
  std::printf("rss_idle_kb %ld\n", residentKb());
  QElapsedTimer timer;
  timer.start();
  QQuickWindow& window = firstOpen();
  bool drawn = false;
  auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  while (!drawn && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QObject::disconnect(connection);
  std::printf("first_open_ms %.2f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
  return window;
}

// The figures after the first open: `open` shows the window, `close` hides it.
template <typename Open, typename Close>
void measureAfterFirstOpen(QQuickWindow& window, Open open, Close close) {
  runFor(1000);
  std::printf("rss_after_first_open_kb %ld\n", residentKb());
  close();
  runFor(2000);
  std::printf("rss_after_close_kb %ld\n", residentKb());

  std::vector<double> opens;
  for (int i = 0; i < 20; ++i) {
    opens.push_back(showAndWaitForFrame(window, open));
    runFor(50);
    close();
    runFor(50);
  }
  std::printf("open_median_ms %.2f\n", median(opens));
  std::printf("open_max_ms %.2f\n", *std::max_element(opens.begin(), opens.end()));

  showAndWaitForFrame(window, open);
  runFor(1000);
  const double before = cpuSeconds();
  const char* seconds = std::getenv("CORVANE_BENCH_CPU_SECONDS");
  const int measured = seconds != nullptr ? std::max(1, std::atoi(seconds)) : 30;
  runFor(measured * 1000);
  const double used = cpuSeconds() - before;
  std::printf("cpu_open_spinner_30s_percent %.2f\n", used / measured * 100.0);
  std::printf("rss_after_30s_open_kb %ld\n", residentKb());
  close();
  runFor(2000);
  std::printf("rss_after_second_close_kb %ld\n", residentKb());
}

int runPeer() {
  std::unique_ptr<QQuickView> view;
  QQuickWindow& window = measureFirstOpen([&]() -> QQuickWindow& {
    view = std::make_unique<QQuickView>();
    view->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setColor(Qt::white);
    view->setPosition(400, 100);
    // A panel-sized page with a running busy indicator, nothing more.
    auto* component = new QQmlComponent(view->engine(), view.get());
    component->setData(R"(
      import QtQuick
      import QtQuick.Controls.Basic
      Rectangle {
        width: 300; height: 200; color: "white"
        Text { x: 12; y: 12; text: "Corvane is scanning"; font.pixelSize: 13 }
        BusyIndicator { x: 12; y: 40; width: 16; height: 16; padding: 0; running: visible }
      })",
                       QUrl());
    view->setContent(QUrl(), component, component->create());
    view->show();
    return *view;
  });
  measureAfterFirstOpen(window, [&] { view->show(); }, [&] { view->hide(); });
  return 0;
}

int runHelper() {
  InMemoryDefaults defaults;
  // The scanning snapshot keeps the spinner turning; another can be named
  // (CORVANE_BENCH_SCENARIO) to see what the spinner itself costs.
  const char* scenario = std::getenv("CORVANE_BENCH_SCENARIO");
  defaults.setText(defaults_keys::menuScenario, scenario != nullptr ? scenario : "scanning");
  defaults.setFlag(defaults_keys::hasCompletedFirstLaunch, true);
  bench::TrayParts parts;
  TrayController tray(parts.dependencies(defaults));
  tray.start();
  TrayHost& host = tray.host();
  QQuickWindow& window = measureFirstOpen([&]() -> QQuickWindow& {
    host.showPanel();
    return host.panelView();
  });
  measureAfterFirstOpen(window, [&] { host.showPanel(); }, [&] { host.hidePanel(); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool peer = argc > 1 && std::strcmp(argv[1], "--peer") == 0;
  QApplication application(argc, argv);
  // The helper's own choice of renderer, for both.
  std::printf("software_renderer %d\n", chooseRendering() ? 1 : 0);
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  bench::useBenchmarkFont();
  return peer ? runPeer() : runHelper();
}
