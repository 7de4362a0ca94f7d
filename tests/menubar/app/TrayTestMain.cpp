// Runs the tray tests inside one headless Qt application with a known font.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  // The tests run without a display, whoever starts them.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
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
