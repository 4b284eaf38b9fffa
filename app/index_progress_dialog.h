#pragma once
// What the user sees while the engine rebuilds a table's indexes (a stale or
// damaged index file costs a rebuild when the table opens) and no handler of
// the table's own takes the announcements: a small "Building indexes..."
// dialog with the table name and a gradient gauge, while the window that
// owns the data is disabled.

#include <memory>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace brellum {

// A progress bar drawn as a vertical gradient from Color1 (top) to Color2
// (bottom) in 256 bands, inside a 2-pixel black frame, with the caption
// centred on one line. Progress runs from Min to Max; a value outside them
// is ignored, and setting one makes the caption "progress/max".
class TFTGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TFTGauge(QWidget* parent = nullptr);

  int Min() const { return min_; }
  // Ignored unless below Max.
  void SetMin(int min);
  int Max() const { return max_; }
  // Ignored unless above Min.
  void SetMax(int max);
  int Progress() const { return progress_; }
  void SetProgress(int progress);
  QColor Color1() const { return color1_; }
  void SetColor1(const QColor& color);
  QColor Color2() const { return color2_; }
  void SetColor2(const QColor& color);
  QColor Backcolor() const { return backcolor_; }
  void SetBackcolor(const QColor& color);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // The whole percent the bar shows, 0 to 100.
  int Percent() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void MakeBands();

  int min_ = 1;
  int max_ = 100;
  int progress_ = 1;
  QColor color1_{Qt::white};
  QColor color2_{Qt::yellow};
  QColor backcolor_{Qt::white};
  QString caption_{"FTGauge"};
  QImage bands_;  // 1 x 256, one pixel per band
};

// The dialog shown while one table's indexes are rebuilt.
class TFormBuildIndex : public QDialog {
  Q_OBJECT

 public:
  explicit TFormBuildIndex(const QString& table_name, QWidget* parent = nullptr);

  QLabel* Label() const { return label_; }
  TFTGauge* Gauge() const { return gauge_; }

 private:
  QLabel* label_;
  TFTGauge* gauge_;
};

// Turns the engine's announcements of index rebuilding into a
// TFormBuildIndex over `owner`: the start shows it and disables the owner,
// each announcement moves the gauge and lets pending events run, the finish
// closes it and enables the owner again. Runs on the GUI thread.
class IndexBuildProgress {
 public:
  explicit IndexBuildProgress(QWidget* owner);
  ~IndexBuildProgress();
  IndexBuildProgress(const IndexBuildProgress&) = delete;
  IndexBuildProgress& operator=(const IndexBuildProgress&) = delete;

  void Announce(const QString& table_name, int percent, bool start, bool finish);
  // Closes every dialog still shown (a rebuild that never announced its
  // finish must not leave the owner disabled).
  void CloseAll();
  // The dialog of the rebuild under way (the innermost one), or null.
  TFormBuildIndex* Form() const { return forms_.empty() ? nullptr : forms_.back().get(); }

 private:
  void CloseForm();

  QPointer<QWidget> owner_;
  std::vector<std::unique_ptr<TFormBuildIndex>> forms_;
  std::vector<bool> owner_was_enabled_;
};

}  // namespace brellum
