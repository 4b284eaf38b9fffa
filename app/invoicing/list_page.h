#pragma once

#include <functional>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class QSplitter;
class QHBoxLayout;

namespace brellum {

class LinkLabel;

// One filter label: its caption and the hint shown in the status bar.
struct FilterLabelSpec {
  QString caption;
  QString hint;
};

// "A" to "Z" and "ALL" for a list of `noun` ("customers ", "items ").
QList<FilterLabelSpec> LetterFilterSpecs(const QString& noun);
// "Jan" to "Dec" and "ALL" for the invoices.
QList<FilterLabelSpec> MonthFilterSpecs();

// The frame shared by the three tabs: a strip at the top with the filter
// labels at the left and the command buttons at the right, and below it the
// list grid at the left and the editor at the right with a splitter between.
class ListPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripHeight = 40;
  static constexpr QSize kButtonSize{75, 25};

  explicit ListPage(const char* name, QWidget* parent = nullptr);

  // Adds a command button at the right end of the strip.
  QPushButton* AddButton(const char* name, const QString& caption, const QString& hint);
  void SetContent(QWidget* grid, QWidget* editor, int grid_width);

  // Replaces the filter labels: one row at top 10 from left 10, each next
  // label `gap` pixels after the previous caption's width in the window font.
  // Labels are blue, underlined, size 13; "ALL" is bold. Hints only show in
  // the status bar.
  void CreateFilterLabels(const QList<FilterLabelSpec>& specs, int gap);

  const std::vector<LinkLabel*>& FilterLabels() const { return filter_labels_; }
  QSplitter* Splitter() const { return splitter_; }

  // A filter label was clicked.
  std::function<void(LinkLabel*)> OnFilterClick;

  static const QColor kFilterColor;
  static const QColor kFilterHoverColor;
  static const QColor kFilterActiveColor;

 private:
  QWidget* filter_area_;
  QHBoxLayout* button_row_;
  QSplitter* splitter_;
  std::vector<LinkLabel*> filter_labels_;
};

}  // namespace brellum
