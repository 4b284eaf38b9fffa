/*
 * Converts settings values to and from the single line of text each takes in the INI file. Memos
 * and option lists are joined with the marker from the header, and pictures become a width, a
 * height and one decimal colour per pixel. ReadPictureHead parses the leading two numbers and
 * finds where the pixels begin. DecodePicture and PictureValueProblem both share it through
 * FitsALogo, so the decoder and the loader's check agree on which sizes are a logo. Encoding fits
 * the image into the logo size first, and decoding refuses a larger head before allocating
 * anything.
 */
#include "app/settings/setting_codecs.h"

#include <QStringView>

#include "app/settings/image_resample.h"

namespace brellum {
namespace {

// The longest value a logo can have: its size, then nine characters for
// each pixel ("16777215,"). Anything longer was not written by the program.
constexpr qsizetype kMaxPictureValueLength =
    16 + qsizetype(kMaxLogoSize.width()) * kMaxLogoSize.height() * 9;

// The size at the head of a picture value, and where its pixels begin.
struct PictureHead {
  // True only when both numbers parsed; a negative or zero size still counts as ok here.
  bool ok = false;
  qint64 width = 0;
  qint64 height = 0;
  // Index just past the second comma, where the first pixel's number starts; it may be one past
  // the end of the text.
  qsizetype pixels = 0;
};

// A helper reads from pos up to the next comma (or the end), trims the part, parses it and moves
// pos past the comma. For example, "2,2,255," gives width 2, height 2 and pixels 4, while "abc"
// fails on the width and returns with ok false.
PictureHead ReadPictureHead(QStringView text) {
  PictureHead head;
  qsizetype pos = 0;
  auto next = [&](bool* ok) -> qint64 {
    qsizetype comma = text.indexOf(u',', pos);
    // With no comma left, the part runs to the end and pos becomes size()+1, which DecodePicture's
    // pos <= size() check treats as no pixels left.
    if (comma < 0) comma = text.size();
    const QStringView part = text.mid(pos, comma - pos);
    pos = comma + 1;
    // Parsed as a 64-bit number so that a value such as "100000" is compared with the logo limits
    // without overflowing an int first.
    return part.trimmed().toLongLong(ok);
  };
  bool ok = false;
  head.width = next(&ok);
  if (!ok) return head;
  head.height = next(&ok);
  head.ok = ok;
  head.pixels = pos;
  return head;
}

// Both sides must be positive, so "0,0," is not a logo here; callers handle the empty picture
// themselves.
bool FitsALogo(const PictureHead& head) {
  return head.ok && head.width > 0 && head.height > 0 && head.width <= kMaxLogoSize.width() &&
         head.height <= kMaxLogoSize.height();
}

// Built once from the header's marker and shared by every encoder and decoder here.
const QString& Separator() {
  static const QString separator = QString::fromUtf16(kIniSeparator);
  return separator;
}

}  // namespace

// Each line, the last one included, is followed by the marker: "a\nb" gives a<sep>b<sep>, and
// "a\n" splits into "a" and "" and gives a<sep><sep>. Empty text stays empty rather than becoming
// a lone marker.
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
  // Removes only the break that the encoder added after the last line; a value with no marker,
  // like the memo defaults, comes back unchanged.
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
  // Drops the empty part after the final marker, so a<sep>b<sep> gives two parts, not three.
  if (!list.options.isEmpty() && list.options.last().isEmpty()) list.options.removeLast();
  if (list.options.isEmpty()) return list;
  bool ok = false;
  // The last part is tried as the default row; for the payment default, "1" gives row 1 and leaves
  // twelve options.
  const int row = list.options.last().trimmed().toInt(&ok);
  if (!ok) return list;  // no number: every part is an option
  list.options.removeLast();
  // An out-of-range number is still removed but gives no default, so a<sep>9<sep> gives options
  // {a} and row 0.
  list.default_row = (row >= 1 && row <= list.options.size()) ? row : 0;
  return list;
}

QString EncodePicture(const QImage& image) {
  if (image.isNull()) return QStringLiteral("0,0,");
  // RGB32 makes each scanline a run of QRgb words, which the loop reads directly.
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const QSize fitted = FitLogoSize(rgb.size());
  if (fitted != rgb.size()) rgb = ResampleHermite(rgb, fitted.width(), fitted.height());
  QString out;
  // Nine characters per pixel is the longest a number up to 16777215 plus its comma can take.
  out.reserve(16 + rgb.width() * rgb.height() * 9);
  out += QString::number(rgb.width());
  out += u',';
  out += QString::number(rgb.height());
  out += u',';
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = line[x];
      // Red goes in the low byte and blue in the high byte, so qRgb(1,2,3) gives 1 + 2·256 +
      // 3·65536 = 197121.
      const quint32 colour = quint32(qRed(p)) | (quint32(qGreen(p)) << 8) | (quint32(qBlue(p)) << 16);
      out += QString::number(colour);
      out += u',';
    }
  }
  return out;
}

QImage DecodePicture(const QString& value) {
  const QStringView text(value);
  const PictureHead head = ReadPictureHead(text);
  if (!FitsALogo(head)) return {};

  // The int casts cannot truncate, because FitsALogo bounded both sides by the logo size.
  QImage image(int(head.width), int(head.height), QImage::Format_RGB32);
  if (image.isNull()) return {};
  qsizetype pos = head.pixels;
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      qint64 colour = 0;
      // Once the text runs out, the remaining pixels stay 0, so "2,1,255," gives a red pixel and
      // then a black one.
      if (pos <= text.size()) {
        qsizetype comma = text.indexOf(u',', pos);
        if (comma < 0) comma = text.size();
        bool ok = false;
        colour = text.mid(pos, comma - pos).trimmed().toLongLong(&ok);
        if (!ok) colour = 0;
        pos = comma + 1;
      }
      // This is the inverse of the packing in EncodePicture, and the masks keep only three bytes
      // of any larger number.
      line[x] = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    }
  }
  return image;
}

// The length cap is checked first, so an endless value is refused before any parsing. Only the
// head is checked after that, which is why a value short of pixels is accepted.
QString PictureValueProblem(QStringView value) {
  if (value.trimmed().isEmpty()) return {};
  if (value.size() > kMaxPictureValueLength) {
    return QStringLiteral("it is %1 characters long, more than any logo's value").arg(value.size());
  }
  const PictureHead head = ReadPictureHead(value);
  if (!head.ok) return QStringLiteral("its size does not read as two numbers");
  // The empty picture is accepted even though FitsALogo rejects a zero size.
  if (head.width == 0 && head.height == 0) return {};
  if (FitsALogo(head)) return {};
  if (head.width <= 0 || head.height <= 0) {
    return QStringLiteral("its size, %1 x %2 pixels, is no picture's size").arg(head.width).arg(head.height);
  }
  return QStringLiteral("it claims %1 x %2 pixels, more than a logo's %3 x %4")
      .arg(head.width)
      .arg(head.height)
      .arg(kMaxLogoSize.width())
      .arg(kMaxLogoSize.height());
}

}  // namespace brellum
