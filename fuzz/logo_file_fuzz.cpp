// libFuzzer target: a logo picture file. The first byte chooses the kind
// (odd: bitmap, even: JPEG), the rest is the file. Whatever the bytes, a
// refused or failed file gives no picture, a loaded one fits the logo size,
// the decoder's warnings stay few, and the stored form of the logo is
// accepted on loading and decodes to the same picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QImage>

#include "app/settings/image_resample.h"
#include "app/settings/logo_file.h"
#include "app/settings/setting_codecs.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const brellum::LogoFile logo = brellum::ReadLogo(file, (data[0] & 1) ? u"BMP" : u"JPG");
  if (!logo.error.isEmpty()) {
    Check(logo.picture.isNull());
    return 0;
  }
  Check(logo.warnings.size() <= 6);
  if (logo.picture.isNull()) return 0;
  Check(logo.picture.width() <= brellum::kMaxLogoSize.width() &&
        logo.picture.height() <= brellum::kMaxLogoSize.height());
  const QString stored = brellum::EncodePicture(logo.picture);
  Check(brellum::PictureValueProblem(stored).isEmpty());
  Check(brellum::DecodePicture(stored) == logo.picture.convertToFormat(QImage::Format_RGB32));
  return 0;
}
