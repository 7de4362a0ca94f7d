/*
 * Turns an icon name into an image URL and, when the view asks for that URL, back into a picture.
 * The name travels as hex; once decoded, an absolute path is read from disk, a plain name is
 * looked up in the theme and then in the built-in resources, and whatever yields a null image ends
 * at the generic icon. SVG data from files and resources shares one renderer.
 */
#include "menubar/app/AppIcons.h"

#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include "platform/fs/RegularFile.h"

namespace corvane::menubar {

namespace {

// Icon files are small; a larger file (or a device) is not read.
constexpr qint64 kMaxIconFileSize = 2 * 1024 * 1024;

// Data that is not valid SVG gives a null image, which requestImage answers with its next
// fallback.
QImage renderSvg(const QByteArray& svg, QSize size) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before drawing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return image;
}

// An icon of our own resources; a null image when there is none.
QImage resourceIcon(const QString& resource, QSize size) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return renderSvg(file.readAll(), size);
}

QImage fileIcon(const QString& path, QSize size) {
  std::uint64_t length = 0;
  // The length comes with the open descriptor, so the limit is checked before any content is read.
  // The UniqueFd keeps ownership: QFile does not close a descriptor it was handed this way.
  platform::UniqueFd fd = platform::openRegularFileForReading(path.toStdString(), length);
  if (!fd || length > static_cast<std::uint64_t>(kMaxIconFileSize)) return {};
  QFile file;
  if (!file.open(fd.get(), QIODevice::ReadOnly)) return {};
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) return renderSvg(file.readAll(), size);
  QImageReader reader(&file);
  // Scales to exactly this size, without keeping the proportions.
  reader.setScaledSize(size);
  return reader.read();
}

}  // namespace

QString appIconUrl(const std::optional<std::string>& iconName) {
  // Hex keeps slashes and other special characters out of the URL: "/a" becomes "2f61". No name
  // gives an empty id, which leads to the generic icon.
  const QByteArray name = iconName ? QByteArray::fromStdString(*iconName) : QByteArray();
  return QStringLiteral("image://appicon/") + QString::fromLatin1(name.toHex());
}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // A missing or empty requested size becomes 40 by 40.
  const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(40, 40);
  const QString name = QString::fromUtf8(QByteArray::fromHex(id.toLatin1()));
  QImage image;
  if (name.startsWith(u'/')) {
    image = fileIcon(name, wanted);
  } else if (!name.isEmpty() && !name.contains(u'/')) {
    image = QIcon::fromTheme(name).pixmap(wanted).toImage();
    // Icons we ship ourselves (the helper's own) when the theme has none.
    if (image.isNull()) image = resourceIcon(QStringLiteral(":/corvane/apps/%1.svg").arg(name), wanted);
  }
  if (image.isNull()) image = resourceIcon(QStringLiteral(":/corvane/icons/application.svg"), wanted);
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace corvane::menubar
