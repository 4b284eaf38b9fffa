#pragma once

#include <QImage>

namespace brellum {

// Filtered image rescaling (Schumacher, "General Filtered Image Rescaling",
// Graphics Gems III) with the Hermite filter: a horizontal pass into an
// intermediate picture of the target width, then a vertical pass. Pixels
// beyond the border are taken mirrored. The result is 24-bit (RGB32).
// Throws std::invalid_argument("Source bitmap too small") for a source with a
// zero dimension; a target with a zero dimension gives a null image.
QImage ResampleHermite(const QImage& source, int width, int height);

// The largest logo: pictures are fitted into it before they are stored.
inline constexpr QSize kMaxLogoSize{150, 100};

// The size a logo is fitted to: at most 150 x 100, keeping the proportions.
// A picture that already fits keeps its size.
QSize FitLogoSize(QSize size);

}  // namespace brellum
