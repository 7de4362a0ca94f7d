// Screenshots of the tray's windows, compared with reviewed references:
// renders are kept as artefacts in the build tree, and
// CORVANE_UPDATE_REFERENCES=1 writes new references after a reviewed change.
// Also the checks every picture gets: no text cut or running out of its
// window.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "menubar/app/TrayFixture.h"

namespace corvane::menubar::testing {

inline const QString kScreenshots = QStringLiteral(CORVANE_SCREENSHOT_DIR);
inline const QString kReferences = QStringLiteral(CORVANE_SOURCE_DIR "/tests/menubar/app/references");

inline bool updatingReferences() {
  const char* value = std::getenv("CORVANE_UPDATE_REFERENCES");
  return value != nullptr && std::string_view(value) == "1";
}

// Differences a renderer update may bring (anti-aliasing) pass; a moved or
// recoloured element does not.
inline void expectMatchesReference(const QImage& image, const QString& name) {
  QDir().mkpath(kScreenshots);
  ASSERT_TRUE(image.save(kScreenshots + "/" + name + ".png")) << name.toStdString();
  const QString referencePath = kReferences + "/" + name + ".png";
  if (updatingReferences()) {
    QDir().mkpath(kReferences);
    ASSERT_TRUE(image.save(referencePath));
    return;
  }
  const QImage reference(referencePath);
  ASSERT_FALSE(reference.isNull()) << "no reference " << referencePath.toStdString();
  ASSERT_EQ(image.size(), reference.size()) << name.toStdString();
  const QImage a = image.convertToFormat(QImage::Format_RGB32);
  const QImage b = reference.convertToFormat(QImage::Format_RGB32);
  qint64 differing = 0;
  double total = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      total += d;
      if (d > 48) ++differing;
    }
  }
  const double pixels = static_cast<double>(a.width()) * a.height();
  EXPECT_LT(differing / pixels, 0.01) << name.toStdString();
  EXPECT_LT(total / pixels, 3.0) << name.toStdString();
}

inline bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor blend(QColor over, QColor under, double alpha) {
  return QColor::fromRgbF(static_cast<float>(over.redF() * alpha + under.redF() * (1 - alpha)),
                          static_cast<float>(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                          static_cast<float>(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Waits until the window is on screen and has taken its content's size. A
// grab lays the scene out first, which may change that size again, so the
// grab is repeated until the picture has the size of the content it shows.
template <typename Window>
QImage settledGrab(Window& view) {
  QImage image;
  for (int attempt = 0; attempt < 20; ++attempt) {
    TrayFixture::processUntil([&] {
      QQuickItem* root = view.rootObject();
      return view.isExposed() && root != nullptr && view.height() == qRound(root->height()) &&
             view.width() == qRound(root->width());
    });
    // Spinners fade in when they start; wait until they are fully drawn.
    TrayFixture::processUntil([&] {
      for (QQuickItem* item : view.rootObject()->template findChildren<QQuickItem*>()) {
        if (!item->inherits("QQuickBusyIndicator") || !item->isVisible()) continue;
        const auto* content = item->property("contentItem").template value<QQuickItem*>();
        if (content != nullptr && content->opacity() < 1.0) return false;
      }
      return true;
    });
    QCoreApplication::processEvents();
    image = view.grabWindow();
    QQuickItem* root = view.rootObject();
    if (root != nullptr && image.size() == QSize(qRound(root->width()), qRound(root->height()))) break;
  }
  return image;
}

// Every visible text lies inside the window and shows all of itself, but
// for the texts named as cut on purpose (objectName in `mayBeCut`).
inline void expectNoTextCutOrOverflowing(QQuickItem* root, const QStringList& mayBeCut = {}) {
  const QRectF window(0, 0, root->width(), root->height());
  const auto items = root->findChildren<QQuickItem*>();
  for (QQuickItem* item : items) {
    if (!item->inherits("QQuickText") || !item->isVisible()) continue;
    bool shown = true;
    for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) shown = shown && up->isVisible();
    const QString text = item->property("text").toString();
    if (!shown || text.isEmpty()) continue;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    EXPECT_TRUE(window.contains(box.adjusted(0.5, 0.5, -0.5, -0.5)))
        << "outside the window: " << text.toStdString();
    if (mayBeCut.contains(item->objectName())) continue;
    EXPECT_FALSE(item->property("truncated").toBool()) << "cut: " << text.toStdString();
    const bool wraps = item->property("wrapMode").toInt() != 0;
    if (!wraps) {
      EXPECT_LE(item->implicitWidth(), item->width() + 0.5) << "runs over: " << text.toStdString();
    }
    EXPECT_LE(item->property("contentHeight").toReal(), item->height() + 0.5)
        << "taller than its box: " << text.toStdString();
  }
}

}  // namespace corvane::menubar::testing
