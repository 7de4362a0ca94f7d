#include "menubar/app/Rendering.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace corvane::menubar {

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool renderNodeOpens() {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/dev/dri"), ::closedir);
  if (!folder) return false;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const std::string path = std::string("/dev/dri/") + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

bool xServerHasExtension(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
  const bool present = reply != nullptr && reply->present != 0;
  std::free(reply);
  return present;
}

}  // namespace

RenderingFacts readRenderingFacts() {
  RenderingFacts facts;
  facts.chosenByUser = isSet("QT_QUICK_BACKEND") || isSet("QSG_RHI_BACKEND");
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  facts.softwareGlForced = forced != nullptr && *forced != '\0' && std::strcmp(forced, "0") != 0;
  facts.platform = QGuiApplication::platformName().toStdString();
  facts.hasRenderNode = renderNodeOpens();
  if (facts.platform.starts_with("wayland")) {
    facts.displayRendersDirectly = true;
  } else if (facts.platform == "xcb" && qGuiApp != nullptr) {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      xcb_connection_t* connection = x11->connection();
      facts.displayRendersDirectly = connection != nullptr && (xServerHasExtension(connection, "DRI3") ||
                                                               xServerHasExtension(connection, "DRI2"));
    }
  }
  return facts;
}

bool chooseRendering() {
  if (!useSoftwareRendering(readRenderingFacts())) return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  return true;
}

}  // namespace corvane::menubar
