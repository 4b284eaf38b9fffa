/*
 * Tests logo loading with pictures built in memory. Gradient makes a test pattern, JpegBytes
 * encodes it with libjpeg, and JpegClaiming and BitmapClaiming make headers whose claimed size
 * differs from the data behind them. The cases cover the source size limits, refusal of huge
 * claims before decoding, damage warnings from a file that still decodes, decoder errors for
 * broken data, and the choice of reader by extension with fitting to the logo size.
 */
#include <cstdio>
#include <cstdlib>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <jpeglib.h>

#include "app/settings/logo_file.h"

using brellum::LogoFile;

namespace {

QImage Gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 4 % 256, y * 4 % 256, 128));
  return image;
}

QByteArray JpegBytes(const QImage& source) {
  // RGB888 rows hold three bytes a pixel, matching the three input components given to libjpeg.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width();
  cinfo.image_height = image.height();
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
  // The buffer filled through jpeg_mem_dest is freed here once it has been copied into the
  // QByteArray.
  std::free(buffer);
  return bytes;
}

// A small real JPEG whose frame header claims another size: the few bytes
// of a decompression bomb.
QByteArray JpegClaiming(QSize size) {
  QByteArray bytes = JpegBytes(Gradient(16, 16));
  const qsizetype sof = bytes.indexOf("\xff\xc0");
  // When the bytes are not found the result is empty, which the refusal test rejects with its
  // first check.
  if (sof < 0) return {};
  // The claimed height goes five bytes past the marker and the width two bytes later, both
  // big-endian; the cast keeps only 16 bits of a side.
  qToBigEndian<quint16>(quint16(size.height()), bytes.data() + sof + 5);
  qToBigEndian<quint16>(quint16(size.width()), bytes.data() + sof + 7);
  return bytes;
}

// A 24-bit bitmap header claiming a size, with no pixels behind it.
QByteArray BitmapClaiming(QSize size) {
  QByteArray bytes(54, '\0');
  char* p = bytes.data();
  p[0] = 'B';
  p[1] = 'M';
  // Rows are taken as three bytes a pixel without padding, so 16000 x 16000 gives 768,000,000,
  // which still fits 32 bits.
  const quint32 pixel_bytes = quint32(size.width()) * 3 * quint32(size.height());
  qToLittleEndian<quint32>(54 + pixel_bytes, p + 2);
  qToLittleEndian<quint32>(54, p + 10);  // where the pixels begin
  qToLittleEndian<quint32>(40, p + 14);  // BITMAPINFOHEADER
  qToLittleEndian<qint32>(size.width(), p + 18);
  qToLittleEndian<qint32>(size.height(), p + 22);
  qToLittleEndian<quint16>(1, p + 26);   // planes
  qToLittleEndian<quint16>(24, p + 28);  // bits per pixel
  qToLittleEndian<quint32>(pixel_bytes, p + 34);
  return bytes;
}

}  // namespace

class LogoFileTest : public QObject {
  Q_OBJECT

 private slots:
  void SourceSizeLimits_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("photo") << QSize(8000, 6000) << true;
    // 20000 x 2500 is exactly 50 million pixels, so the limit is inclusive, and one more row
    // exceeds it.
    QTest::newRow("at the pixel limit") << QSize(20000, 2500) << true;
    QTest::newRow("one row more") << QSize(20000, 2501) << false;
    QTest::newRow("bomb") << QSize(20000, 20000) << false;
    QTest::newRow("long side") << QSize(20001, 1) << false;
    // 65535 x 65535 is over four billion pixels, beyond an int, and must still be refused.
    QTest::newRow("largest jpeg") << QSize(65535, 65535) << false;
  }
  void SourceSizeLimits() {
    QFETCH(QSize, size);
    QFETCH(bool, allowed);
    const QString problem = brellum::LogoSourceSizeProblem(size);
    QCOMPARE(problem.isEmpty(), allowed);
    if (!allowed) QVERIFY(problem.contains(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
  }

  // A header claiming a huge picture is refused from the header alone; if it
  // were decoded, the 16 x 16 file would give a picture with damage warnings.
  void HugeClaimsAreRefusedBeforeDecoding_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("claim");
    QTest::newRow("jpeg 20000 square") << "JPG" << JpegClaiming({20000, 20000}) << "20000 x 20000";
    // 60000 x 10 is only 600,000 pixels and is refused for its side alone.
    QTest::newRow("jpeg 60000 wide") << "JFIF" << JpegClaiming({60000, 10}) << "60000 x 10";
    QTest::newRow("bitmap 16000 square") << "BMP" << BitmapClaiming({16000, 16000}) << "16000 x 16000";
    // 9000 x 9000 is 81 million pixels, so each side is allowed but the pixel count is not.
    QTest::newRow("bitmap 9000 square") << "BMP" << BitmapClaiming({9000, 9000}) << "9000 x 9000";
  }
  void HugeClaimsAreRefusedBeforeDecoding() {
    QFETCH(QString, extension);
    QFETCH(QByteArray, data);
    QFETCH(QString, claim);
    QVERIFY(!data.isEmpty());
    const LogoFile logo = brellum::ReadLogo(data, extension);
    QVERIFY(logo.picture.isNull());
    QVERIFY2(logo.error.contains(claim) && logo.error.contains(QStringLiteral("million pixels")),
             qPrintable(logo.error));
    // Warnings come only from decoding, so an empty list shows that the refusal came from the
    // header.
    QVERIFY(logo.warnings.isEmpty());
  }

  // Damage the decoder works around still gives a picture, and says so.
  void DamageWarningsAreReported_data() {
    const QByteArray clean = JpegBytes(Gradient(64, 48));
    QByteArray junk_before_end = clean;
    // The sixteen bytes go just before the file's last two bytes.
    junk_before_end.insert(junk_before_end.size() - 2, QByteArray(16, '\x01'));
    // Cut in the middle of the picture's data, after the headers.
    const qsizetype scan = clean.indexOf("\xff\xda");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("warning");
    // The cut lands halfway between the scan marker and the end of the file, which leaves the
    // headers whole.
    QTest::newRow("truncated") << clean.left(scan + (clean.size() - scan) / 2) << "Premature end of JPEG file";
    QTest::newRow("extraneous bytes") << junk_before_end << "extraneous bytes before marker 0xd9";
    QTest::newRow("clean") << clean << "";
  }
  void DamageWarningsAreReported() {
    QFETCH(QByteArray, data);
    QFETCH(QString, warning);
    const LogoFile logo = brellum::ReadLogo(data, u"JPEG");
    QCOMPARE(logo.error, QString());
    // 64 x 48 already fits within 150 x 100, so the picture keeps its size and is not resampled.
    QCOMPARE(logo.picture.size(), QSize(64, 48));
    if (warning.isEmpty()) {
      QCOMPARE(logo.warnings, QStringList());
    } else {
      QVERIFY2(logo.warnings.join(' ').contains(warning), qPrintable(logo.warnings.join(" | ")));
      // Six allows the five kept texts plus the count line that DecodeJpeg appends.
      QVERIFY(logo.warnings.size() <= 6);
    }
  }

  void FailuresCarryTheDecodersText_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("jpeg garbage") << "JPG" << QByteArray("not a jpeg at all");
    QTest::newRow("jpeg empty") << "JPEG" << QByteArray();
    QTest::newRow("bitmap garbage") << "BMP" << QByteArray("BM not a bitmap");
    // This claims 40 x 30, within every limit, so it passes the size check and fails only when
    // read() finds no pixel data.
    QTest::newRow("bitmap without pixels") << "BMP" << BitmapClaiming({40, 30});
  }
  void FailuresCarryTheDecodersText() {
    QFETCH(QString, extension);
    QFETCH(QByteArray, data);
    const LogoFile logo = brellum::ReadLogo(data, extension);
    QVERIFY(logo.picture.isNull());
    QVERIFY(!logo.error.isEmpty());
  }

  void FilesAreReadByExtensionAndFitted() {
    QTemporaryDir dir;
    // LoadLogoFile upper-cases the suffix, so "Jpg" is read as JPEG.
    const QString jpeg = dir.filePath(QStringLiteral("wide.Jpg"));
    QFile file(jpeg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(JpegBytes(Gradient(600, 200)));
    file.close();
    LogoFile logo = brellum::LoadLogoFile(jpeg);
    QCOMPARE(logo.error, QString());
    QCOMPARE(logo.picture.size(), QSize(150, 50));

    // These are the same bytes under a .png name; the extension alone decides, so nothing is
    // decoded.
    QVERIFY(QFile::copy(jpeg, dir.filePath(QStringLiteral("wide.png"))));
    logo = brellum::LoadLogoFile(dir.filePath(QStringLiteral("wide.png")));
    QVERIFY(logo.picture.isNull());  // not a kind a logo is read from: no picture, no error
    QCOMPARE(logo.error, QString());

    // A known extension on a missing file reaches open(), and that failure becomes the error.
    logo = brellum::LoadLogoFile(dir.filePath(QStringLiteral("missing.jpg")));
    QVERIFY(!logo.error.isEmpty());
  }
};

QTEST_GUILESS_MAIN(LogoFileTest)
#include "logo_file_test.moc"
