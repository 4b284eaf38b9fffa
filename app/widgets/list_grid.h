#pragma once

#include <functional>
#include <initializer_list>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>

namespace brellum {

// A list grid: a hand-filled table of text cells whose row 0 is the header
// row, as the list views address it. Data rows start at 1 and a grid always
// has at least one data row (so at least two rows). Whole rows are selected,
// cells cannot be edited in place, columns can be resized by the user, and a
// text too long for its cell is cut at the cell's edge.
class ListGrid : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 17;
  static const QColor kOddRowColor;       // data rows 1, 3, 5, ...
  static const QColor kEvenRowColor;      // data rows 2, 4, ...
  static const QColor kCurrentRowColor;   // the row of the current record

  explicit ListGrid(QWidget* parent = nullptr);

  // Sets the column count to the number of headers and writes the header row.
  void SetHeaders(const QStringList& headers);
  void SetColWidths(std::initializer_list<int> widths);
  // How the data cells of each column are aligned; header cells are centred.
  void SetColAlignments(const QList<Qt::Alignment>& alignments);

  int RowCount() const { return rowCount() + 1; }  // header row included
  void SetRowCount(int rows);                      // at least 2
  int ColCount() const { return columnCount(); }
  void SetColCount(int cols) { setColumnCount(cols); }

  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  void ClearRow(int row);

  int Row() const;  // the selected data row, 1-based; 0 when none
  void SetRow(int row);

  int ColWidth(int col) const { return columnWidth(col); }
  void SetColWidth(int col, int width) { setColumnWidth(col, width); }
  // Widens the last column so the columns fill the grid's width.
  void FitLastColumn();

  // Row selection (column, data row) and a press on the header row (column).
  std::function<void(int col, int row)> OnSelectCell;
  std::function<void(int col)> OnHeaderClick;

 private:
  QList<Qt::Alignment> alignments_;
};

}  // namespace brellum
