// Application icons for the views: "image://appicon/<hex of the name>",
// where the name is an icon of the desktop's theme (or one we ship) or an
// absolute image file, as a desktop entry gives it. Anything that cannot be
// drawn shows the generic application icon.
#pragma once

#include <QtQuick/QQuickImageProvider>
#include <optional>
#include <string>

namespace corvane::menubar {

// The image URL of an application's icon; the generic icon for none.
QString appIconUrl(const std::optional<std::string>& iconName);

class AppIconProvider final : public QQuickImageProvider {
 public:
  AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace corvane::menubar
