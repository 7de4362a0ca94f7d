/*
 * Gathers from the environment, the Qt platform and the X server what the choice of renderer
 * depends on, and applies that choice. chooseRendering() hands the facts to useSoftwareRendering()
 * and changes Qt Quick's setting only when it answers yes. It has to run after the Qt application
 * is made and before the first Qt Quick window.
 */
#include "menubar/app/Rendering.h"

#include <xcb/xcb.h>

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/RenderNode.h"
#include "platform/runtime/Environment.h"

namespace corvane::menubar {

namespace {

// A variable that is set but empty counts as not set.
bool isSet(const char* name) {
  const auto value = platform::environmentVariable(name);
  return value && !value->empty();
}

bool xServerHasExtension(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
  const bool present = reply != nullptr && reply->present != 0;
  // xcb allocates replies with malloc and leaves them to the caller; a failed request gives null,
  // which free() accepts.
  std::free(reply);
  return present;
}

}  // namespace

RenderingFacts readRenderingFacts() {
  RenderingFacts facts;
  facts.chosenByUser = isSet("QT_QUICK_BACKEND") || isSet("QSG_RHI_BACKEND");
  const auto forced = platform::environmentVariable("LIBGL_ALWAYS_SOFTWARE");
  // "1" forces software GL here, while "0" and an empty value do not.
  facts.softwareGlForced = forced && !forced->empty() && *forced != "0";
  facts.platform = QGuiApplication::platformName().toStdString();
  facts.hasRenderNode = platform::renderNodeOpens();
  // A prefix test, so that variants such as "wayland-egl" match too.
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
