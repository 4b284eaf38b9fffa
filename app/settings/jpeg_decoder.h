#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace brellum {

// Decodes a JPEG image (baseline or progressive; grey, colour or CMYK) with
// libjpeg into a 24-bit picture of the same size. On failure returns a null
// image and, when `error` is given, libjpeg's description of the fault.
QImage DecodeJpeg(const QByteArray& data, QString* error = nullptr);

}  // namespace brellum
