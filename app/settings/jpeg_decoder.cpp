/*
 * Decodes JPEG bytes through libjpeg into an RGB32 QImage, turning libjpeg's fatal errors into a
 * long jump and its damage warnings into the result's list. DecodeJpeg sets up the error manager
 * and holds every object with a destructor. Decode makes the libjpeg calls in order: create,
 * memory source, header, optional size check, start, rows, finish. Both functions share the error
 * manager through libjpeg's err pointer, and its message buffer holds the text reported when
 * decoding stops.
 */
#include "app/settings/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace brellum {
namespace {

// At most this many distinct warning texts are kept, and later ones are only counted.
constexpr int kMaxWarnings = 5;

// Plain data only: libjpeg hands back a pointer to `pub`, the first member.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  QStringList* warnings;
  long warning_count;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Level -1 is a warning about damaged data (libjpeg goes on decoding); the
// other levels are trace messages.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  ++err->pub.num_warnings;
  ++err->warning_count;
  // Both counters rise before this limit, so the total still includes warnings whose text is
  // dropped.
  if (err->warnings->size() >= kMaxWarnings) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  const QString warning = QString::fromLocal8Bit(text);
  if (!err->warnings->contains(warning)) err->warnings->append(warning);
}

void ConvertRow(const JSAMPLE* in, bool cmyk, int width, QRgb* out) {
  for (int x = 0; x < width; ++x) {
    if (cmyk) {
      // Adobe writes CMYK inverted, so each byte already is 255 minus the ink.
      const int c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
      // Each channel is scaled by k as a fraction of 255, so c = 255 with k = 128 gives 255 * 128
      // / 255 = 128.
      out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    } else {
      out[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
  }
}

// libjpeg reports errors by a long jump back into this function, so every
// object with a destructor lives in the caller's frame.
bool Decode(jpeg_decompress_struct* cinfo, ErrorManager* err, const QByteArray& data, const JpegSizeCheck& check,
            JpegResult* result, std::vector<JSAMPLE>* row) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(cinfo, TRUE);
  if (check) {
    // JDIMENSION is unsigned, so a size beyond INT_MAX is clamped before it becomes a QSize for
    // the check.
    const QSize claimed(int(qMin<JDIMENSION>(cinfo->image_width, JDIMENSION(INT_MAX))),
                        int(qMin<JDIMENSION>(cinfo->image_height, JDIMENSION(INT_MAX))));
    result->error = check(claimed);
    // A refusal returns before jpeg_start_decompress, so nothing is allocated for the claimed
    // size.
    if (!result->error.isEmpty()) return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(cinfo);
  const int width = int(cinfo->output_width);
  const int height = int(cinfo->output_height);
  result->image = QImage(width, height, QImage::Format_RGB32);
  if (result->image.isNull()) {
    // The caller reports err->message when result->error is empty, so this text becomes the error.
    std::strcpy(err->message, "Image too large");
    return false;
  }
  row->resize(size_t(width) * size_t(cinfo->output_components));
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[1] = {row->data()};
    const int y = int(cinfo->output_scanline);
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    ConvertRow(row->data(), cmyk, width, reinterpret_cast<QRgb*>(result->image.scanLine(y)));
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

JpegResult DecodeJpeg(const QByteArray& data, const JpegSizeCheck& check) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegResult result;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnEmitMessage;
  err.message[0] = '\0';
  err.warnings = &result.warnings;
  err.warning_count = 0;
  std::vector<JSAMPLE> row;
  const bool ok = Decode(&cinfo, &err, data, check, &result, &row);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    result.image = QImage();
    // A refusal from the check has already filled result.error and is kept; any other failure
    // takes libjpeg's formatted message.
    if (result.error.isEmpty()) result.error = QString::fromLocal8Bit(err.message);
    return result;
  }
  // Duplicates and warnings past the limit are counted but not listed, so eight warnings give five
  // texts plus "(8 warnings in all)".
  if (err.warning_count > result.warnings.size()) {
    result.warnings.append(QStringLiteral("(%1 warnings in all)").arg(err.warning_count));
  }
  return result;
}

}  // namespace brellum
