#include "app/settings/image_resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace brellum {
namespace {

constexpr double kSupport = 1.0;

double Hermite(double t) {
  t = std::fabs(t);
  return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

struct Contribution {
  int pixel;
  double weight;
};

// For each target position along one axis, the source pixels that feed it.
std::vector<std::vector<Contribution>> Contributions(int source, int target) {
  // End pixels map onto end pixels; with a single pixel on either side that
  // ratio is undefined, so the plain size ratio is used.
  const double scale = (source == 1 || target == 1) ? double(target) / source
                                                    : double(target - 1) / (source - 1);
  std::vector<std::vector<Contribution>> all(target);
  // Shrinking widens the filter so that every source pixel contributes.
  const double fscale = scale < 1.0 ? 1.0 / scale : 1.0;
  const double width = kSupport * fscale;
  for (int i = 0; i < target; ++i) {
    const double center = i / scale;
    const int left = int(std::ceil(center - width));
    const int right = int(std::floor(center + width));
    for (int j = left; j <= right; ++j) {
      const double weight = Hermite((center - j) / fscale) / fscale;
      if (weight == 0.0) continue;
      int n = j;
      if (n < 0) n = -n;
      if (n >= source) n = 2 * source - n - 1;
      n = std::clamp(n, 0, source - 1);  // a tiny source mirrors more than once
      all[i].push_back({n, weight});
    }
  }
  return all;
}

QRgb Blend(const std::vector<Contribution>& contribs, const QRgb* pixels, qsizetype stride) {
  double r = 0, g = 0, b = 0;
  for (const Contribution& c : contribs) {
    const QRgb p = pixels[c.pixel * stride];
    r += qRed(p) * c.weight;
    g += qGreen(p) * c.weight;
    b += qBlue(p) * c.weight;
  }
  auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
  return qRgb(channel(r), channel(g), channel(b));
}

}  // namespace

QImage ResampleHermite(const QImage& source, int width, int height) {
  if (source.width() <= 0 || source.height() <= 0) throw std::invalid_argument("Source bitmap too small");
  if (width <= 0 || height <= 0) return {};
  const QImage src = source.convertToFormat(QImage::Format_RGB32);

  QImage work(width, src.height(), QImage::Format_RGB32);
  const auto across = Contributions(src.width(), width);
  for (int y = 0; y < src.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(work.scanLine(y));
    for (int x = 0; x < width; ++x) out[x] = Blend(across[x], in, 1);
  }

  QImage result(width, height, QImage::Format_RGB32);
  const auto down = Contributions(src.height(), height);
  const qsizetype stride = work.bytesPerLine() / qsizetype(sizeof(QRgb));
  const QRgb* base = reinterpret_cast<const QRgb*>(work.constBits());
  for (int y = 0; y < height; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < width; ++x) out[x] = Blend(down[y], base + x, stride);
  }
  return result;
}

QSize FitLogoSize(QSize size) {
  const int max_w = kMaxLogoSize.width(), max_h = kMaxLogoSize.height();
  if (size.width() <= max_w && size.height() <= max_h) return size;
  const double scale = std::max(size.width() / double(max_w), size.height() / double(max_h));
  // The small bias keeps 300 / 2.0-ish from truncating to 149.
  const int w = int(size.width() / scale + 1e-9);
  const int h = int(size.height() / scale + 1e-9);
  return {std::max(w, 1), std::max(h, 1)};
}

}  // namespace brellum
