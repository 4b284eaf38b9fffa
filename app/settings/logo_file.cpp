/*
 * Turns BMP or JPEG bytes into a logo picture: it checks the size claimed in the header against
 * the source limits, decodes the picture, converts it to RGB32 and resamples it down to the logo
 * size when it is larger. LoadLogoFile picks the kind from the file's extension, caps the file
 * size and reads the bytes, then hands them to ReadLogo. Read failures end as a null picture with
 * an error text, while an unknown extension gives neither.
 */
#include "app/settings/logo_file.h"

#include <stdexcept>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "app/settings/image_resample.h"
#include "app/settings/jpeg_decoder.h"

namespace brellum {
namespace {

bool IsJpegExtension(QStringView extension) {
  return extension == u"JPG" || extension == u"JPEG" || extension == u"JIF" || extension == u"JFIF";
}

LogoFile Failed(const QString& error) {
  LogoFile logo;
  logo.error = error;
  return logo;
}

LogoFile ReadBitmap(const QByteArray& data) {
  LogoFile logo;
  QByteArray copy = data;  // QBuffer wants a non-const array
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  reader.setAutoTransform(false);
  // size() reads the header only.
  const QSize size = reader.size();
  // An invalid size means the header could not be read; read() then fails and supplies the error
  // text.
  if (size.isValid()) {
    logo.error = LogoSourceSizeProblem(size);
    if (!logo.error.isEmpty()) return logo;
  }
  logo.picture = reader.read();
  if (logo.picture.isNull()) logo.error = reader.errorString();
  return logo;
}

}  // namespace

QString LogoSourceSizeProblem(QSize size) {
  // The product is taken in 64 bits because two sides of 65535 give about 4.3 billion pixels,
  // beyond an int.
  const qint64 pixels = qint64(size.width()) * size.height();
  // 20000 x 2500 is exactly 50,000,000 pixels and passes, 20000 x 2501 fails on the pixel count,
  // and 20001 x 1 fails on its side.
  if (size.width() <= kMaxLogoSourceSide && size.height() <= kMaxLogoSourceSide && pixels <= kMaxLogoSourcePixels) {
    return {};
  }
  return QStringLiteral("it is %1 x %2 pixels; a logo is made from a picture of at most %3 million pixels "
                        "and %4 pixels a side")
      .arg(size.width())
      .arg(size.height())
      .arg(kMaxLogoSourcePixels / 1'000'000)
      .arg(kMaxLogoSourceSide);
}

LogoFile ReadLogo(const QByteArray& data, QStringView extension) {
  LogoFile logo;
  if (extension == u"BMP") {
    logo = ReadBitmap(data);
  } else if (IsJpegExtension(extension)) {
    JpegResult jpeg = DecodeJpeg(data, LogoSourceSizeProblem);
    logo.picture = std::move(jpeg.image);
    logo.error = std::move(jpeg.error);
    logo.warnings = std::move(jpeg.warnings);
  }
  // An extension of neither kind leaves both fields empty and returns here without an error.
  if (!logo.error.isEmpty() || logo.picture.isNull()) {
    logo.picture = QImage();
    return logo;
  }
  logo.picture = logo.picture.convertToFormat(QImage::Format_RGB32);
  // A 600 x 200 picture gives a scale of 4 and is fitted to 150 x 50.
  const QSize fitted = FitLogoSize(logo.picture.size());
  if (fitted != logo.picture.size()) {
    try {
      logo.picture = ResampleHermite(logo.picture, fitted.width(), fitted.height());
    } catch (const std::invalid_argument& e) {
      logo.picture = QImage();
      logo.error = QString::fromLatin1(e.what());
    }
  }
  return logo;
}

LogoFile LoadLogoFile(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toUpper();
  if (extension != u"BMP" && !IsJpegExtension(extension)) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Failed(file.errorString());
  // The size is checked before readAll(), and the message rounds megabytes down by integer
  // division.
  if (file.size() > kMaxLogoFileBytes) {
    return Failed(QStringLiteral("the file is %1 MB, more than a logo's picture can be (%2 MB)")
                      .arg(file.size() / (1024 * 1024))
                      .arg(kMaxLogoFileBytes / (1024 * 1024)));
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return Failed(file.errorString());
  return ReadLogo(data, extension);
}

}  // namespace brellum
