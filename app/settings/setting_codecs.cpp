#include "app/settings/setting_codecs.h"

#include <QStringView>

namespace brellum {
namespace {

// Larger pictures than this are refused on decoding rather than allocated; a
// logo is at most 150 x 100 pixels, so only a damaged value comes near it.
constexpr qint64 kMaxPicturePixels = 4096LL * 4096LL;

const QString& Separator() {
  static const QString separator = QString::fromUtf16(kIniSeparator);
  return separator;
}

}  // namespace

QString EncodeMemo(const QString& text) {
  if (text.isEmpty()) return {};
  QString out;
  for (QStringView line : QStringView(text).split(u'\n')) {
    out += line;
    out += Separator();
  }
  return out;
}

QString DecodeMemo(const QString& value) {
  QString text = value;
  text.replace(Separator(), QStringLiteral("\n"));
  if (text.endsWith(u'\n')) text.chop(1);
  return text;
}

QString EncodeOptionList(const OptionList& list) {
  QString out;
  for (const QString& option : list.options) {
    out += option;
    out += Separator();
  }
  // A list without a default keeps a 0 in place of the number, so that no
  // option is mistaken for the number when the list is read back.
  out += QString::number(list.default_row);
  out += Separator();
  return out;
}

OptionList DecodeOptionList(const QString& value) {
  OptionList list;
  list.options = value.split(Separator());
  if (!list.options.isEmpty() && list.options.last().isEmpty()) list.options.removeLast();
  if (list.options.isEmpty()) return list;
  bool ok = false;
  const int row = list.options.last().trimmed().toInt(&ok);
  if (!ok) return list;  // no number: every part is an option
  list.options.removeLast();
  list.default_row = (row >= 1 && row <= list.options.size()) ? row : 0;
  return list;
}

QString EncodePicture(const QImage& image) {
  if (image.isNull()) return QStringLiteral("0,0,");
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  QString out;
  out.reserve(16 + rgb.width() * rgb.height() * 9);
  out += QString::number(rgb.width());
  out += u',';
  out += QString::number(rgb.height());
  out += u',';
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = line[x];
      const quint32 colour = quint32(qRed(p)) | (quint32(qGreen(p)) << 8) | (quint32(qBlue(p)) << 16);
      out += QString::number(colour);
      out += u',';
    }
  }
  return out;
}

QImage DecodePicture(const QString& value) {
  const QStringView text(value);
  qsizetype pos = 0;
  // The next comma-terminated number; fails (gives 0) when it does not read.
  auto next = [&](bool* ok) -> qint64 {
    qsizetype comma = text.indexOf(u',', pos);
    if (comma < 0) comma = text.size();
    const QStringView part = text.mid(pos, comma - pos);
    pos = comma + 1;
    return part.trimmed().toLongLong(ok);
  };
  bool ok = false;
  const qint64 width = next(&ok);
  if (!ok) return {};
  const qint64 height = next(&ok);
  if (!ok) return {};
  if (width <= 0 || height <= 0 || width * height > kMaxPicturePixels) return {};

  QImage image(int(width), int(height), QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      qint64 colour = pos <= text.size() ? next(&ok) : 0;
      if (!ok) colour = 0;
      line[x] = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    }
  }
  return image;
}

}  // namespace brellum
