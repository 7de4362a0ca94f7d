// Runs the tray tests inside one headless Qt application with a known font.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <cstdlib>
#include <string>

// Under the sanitizers: Qt keeps some allocations (the software renderer's
// caches, the offscreen backing stores, fontconfig) for the whole process.
// Our own code is not suppressed. Qt is built without frame pointers, so
// allocations are unwound slowly to see whose they are.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6Gui.so\nleak:libQt6Quick.so\nleak:libQt6Qml.so\nleak:libQt6Core.so\n"
         "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
  // The tests run without a display, whoever starts them.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
  ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
  // Settings the tests change stay in this process, never in the desktop's
  // own store.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    static std::string folder = "/tmp/corvane-tray-tests-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  return RUN_ALL_TESTS();
}
