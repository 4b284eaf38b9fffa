/*
 * Implements the index-rebuild progress display. TFTGauge paints a gradient bar from a cached
 * 1x256 band image, and TFormBuildIndex lays out a fixed-size dialog with a label and a gauge.
 * IndexBuildProgress keeps a stack of these dialogs, pushing one per start announcement and
 * popping one per finish, while it disables the owner and later restores it. Its two vectors grow
 * and shrink together, holding one saved owner state for each open form.
 */
#include "app/index_progress_dialog.h"

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace brellum {

TFTGauge::TFTGauge(QWidget* parent) : QWidget(parent) {
  setObjectName("FTGauge1");
  resize(200, 40);
  MakeBands();
}

void TFTGauge::SetMin(int min) {
  // Equal values are refused too, which keeps max_ - min_ positive for Percent.
  if (min >= max_) return;
  min_ = min;
  update();
}

void TFTGauge::SetMax(int max) {
  if (max <= min_) return;
  max_ = max;
  update();
}

void TFTGauge::SetProgress(int progress) {
  if (progress < min_ || progress > max_) return;
  progress_ = progress;
  caption_ = QString("%1/%2").arg(progress_).arg(max_);
  update();
}

void TFTGauge::SetColor1(const QColor& color) {
  color1_ = color;
  MakeBands();
  update();
}

void TFTGauge::SetColor2(const QColor& color) {
  color2_ = color;
  MakeBands();
  update();
}

void TFTGauge::SetBackcolor(const QColor& color) {
  backcolor_ = color;
  update();
}

void TFTGauge::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

int TFTGauge::Percent() const {
  // Min stays below Max, so the division is safe.
  return static_cast<int>(std::lround(static_cast<double>(progress_ - min_) / (max_ - min_) * 100.0));
}

void TFTGauge::MakeBands() {
  bands_ = QImage(1, 256, QImage::Format_RGB32);
  // Linear blend per channel with integer division: band 0 gives c1 and band 255 gives c2; from
  // white to blue, band 128 has red 255 - 255*128/255 = 127.
  auto channel = [](int c1, int c2, int band) { return c1 + (c2 - c1) * band / 255; };
  for (int b = 0; b < 256; ++b) {
    bands_.setPixel(0, b,
                    qRgb(channel(color1_.red(), color2_.red(), b), channel(color1_.green(), color2_.green(), b),
                         channel(color1_.blue(), color2_.blue(), b)));
  }
}

void TFTGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);  // the frame; the inside is painted over
  const QRect inside = rect().adjusted(2, 2, -2, -2);
  if (inside.isEmpty()) return;
  const int percent = Percent();
  // Scaled on the width minus 3 rather than the inside width, then clamped: a 200-pixel gauge at
  // 50 percent fills 197*50/100 = 98 of its 196 inside pixels.
  const int filled = std::min((width() - 3) * percent / 100, inside.width());
  if (filled > 0) {
    painter.drawImage(QRect(inside.left(), inside.top(), filled, inside.height()), bands_);
  }
  if (percent < 100 && filled < inside.width()) {
    painter.fillRect(QRect(inside.left() + filled, inside.top(), inside.width() - filled, inside.height()),
                     backcolor_);
  }
  painter.setPen(Qt::black);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

// ---------------------------------------------------------------------------

TFormBuildIndex::TFormBuildIndex(const QString& table_name, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("FormBuildIndex");
  setWindowTitle("Building indexes...");
  setFixedSize(242, 76);
  label_ = new QLabel(table_name, this);
  label_->setObjectName("Label1");
  label_->setAlignment(Qt::AlignCenter);
  label_->setGeometry(0, 12, 242, 24);
  gauge_ = new TFTGauge(this);
  gauge_->setGeometry(46, 49, 162, 27);
  gauge_->SetColor1(Qt::white);
  gauge_->SetColor2(Qt::blue);
}

// ---------------------------------------------------------------------------

IndexBuildProgress::IndexBuildProgress(QWidget* owner) : owner_(owner) {}

IndexBuildProgress::~IndexBuildProgress() { CloseAll(); }

void IndexBuildProgress::CloseAll() {
  while (!forms_.empty()) CloseForm();
}

// Popping the form destroys the dialog. The owner is re-enabled only if it was enabled when this
// form opened, so nested rebuilds restore its state innermost first.
void IndexBuildProgress::CloseForm() {
  forms_.pop_back();
  const bool was_enabled = owner_was_enabled_.back();
  owner_was_enabled_.pop_back();
  if (owner_ && was_enabled) owner_->setEnabled(true);
}

void IndexBuildProgress::Announce(const QString& table_name, int percent, bool start, bool finish) {
  if (start) {
    // The form has no parent: a disabled owner would grey it out too.
    auto form = std::make_unique<TFormBuildIndex>(table_name);
    QWidget* window = owner_ ? owner_->window() : nullptr;
    if (window && window->isVisible()) form->move(window->geometry().center() - form->rect().center());
    // Recorded before the owner is disabled, so that the matching CloseForm knows whether to
    // enable it again.
    owner_was_enabled_.push_back(owner_ && owner_->isEnabled());
    if (owner_) owner_->setEnabled(false);
    form->show();
    forms_.push_back(std::move(form));
  }
  // A progress or finish announcement with no earlier start is ignored.
  if (forms_.empty()) return;
  forms_.back()->Gauge()->SetProgress(percent);
  // Lets the dialog paint and other pending events run while the engine keeps the GUI thread busy.
  QApplication::processEvents();
  if (finish) CloseForm();
}

}  // namespace brellum
