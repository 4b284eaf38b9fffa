#pragma once

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace brellum {

struct JpegResult {
  QImage image;          // null when decoding failed or was refused
  QString error;         // libjpeg's description of the fault, or the refusal
  QStringList warnings;  // damage libjpeg worked around (e.g. "Premature end of JPEG file")
};

// Answers, for the picture size a file's header claims, why it is not
// decoded, or an empty text to go on.
using JpegSizeCheck = std::function<QString(QSize)>;

// Decodes a JPEG image (baseline or progressive; grey, colour or CMYK) with
// libjpeg into a 24-bit picture of the same size. `check`, when given, is
// asked after the header is read and before any pixel memory is allocated.
// A damaged file that still decodes gives its picture and the warnings;
// only the first few distinct warnings are kept, with a count of the rest.
JpegResult DecodeJpeg(const QByteArray& data, const JpegSizeCheck& check = {});

}  // namespace brellum
