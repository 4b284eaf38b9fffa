#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace brellum {

// A logo is made from a picture of at most this many pixels, and this many
// on a side: decoding takes four bytes a pixel, and a file's header can claim
// any size (a few bytes claiming 20000 x 20000 would take 1.6 GB).
inline constexpr qint64 kMaxLogoSourcePixels = 50'000'000;
inline constexpr int kMaxLogoSourceSide = 20'000;
// Larger files are not read at all.
inline constexpr qint64 kMaxLogoFileBytes = 256LL * 1024 * 1024;

struct LogoFile {
  QImage picture;        // fitted into the logo size; null for a kind that is no picture
  QString error;         // why nothing was loaded; empty when it was
  QStringList warnings;  // damage the decoder worked around; the picture is still loaded
};

// Why a picture of `size` is not made into a logo, or an empty text.
QString LogoSourceSizeProblem(QSize size);

// Loads a logo by the file's extension: ".BMP" as a bitmap; ".JPG", ".JPEG",
// ".JIF" and ".JFIF" as JPEG; any other extension gives an empty picture. The
// picture's size is read from its header and checked before it is decoded;
// a picture larger than the logo size is resampled into it.
LogoFile LoadLogoFile(const QString& path);
// The same for a file's contents; `extension` is upper case, without the dot.
LogoFile ReadLogo(const QByteArray& data, QStringView extension);

}  // namespace brellum
