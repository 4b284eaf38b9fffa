#pragma once

#include <initializer_list>
#include <vector>

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>

namespace brellum {

class GridModel;

// A list grid: a table of text cells whose row 0 is the header row, as the
// list views address it. Data rows start at 1 and a grid always has at least
// one data row (so at least two rows). Whole rows are selected, cells cannot
// be edited in place, columns can be resized by the user, and a text too long
// for its cell is cut at the cell's edge. The texts live in a plain model, so
// a list of many thousand rows loads and scrolls at once.
//
// Up and Down move the current row; every change of the current row is
// reported by cellSelected, a press on a header by headerPressed.
class ListGrid : public QTableView {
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

  int RowCount() const;            // header row included
  void SetRowCount(int rows);      // at least 2; new rows are blank
  int ColCount() const;

  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  void SetRowTexts(int row, const QStringList& texts);
  void ClearRow(int row);
  // Replaces every data row (an empty list leaves one blank row).
  void SetRows(std::vector<QStringList> rows);
  // Takes a data row out; the rows below move up.
  void RemoveRow(int row);
  // The first data row whose first cell is `text`, 0 when none.
  int FindRow(const QString& text) const;

  int Row() const;  // the current data row, 1-based; 0 when none
  // Makes a data row current and shows it; reports it like a user's move
  // unless `notify` is false.
  void SetRow(int row, bool notify = true);

  int ColWidth(int col) const { return columnWidth(col); }
  void SetColWidth(int col, int width) { setColumnWidth(col, width); }
  // Widens the last column so the columns fill the grid's width.
  void FitLastColumn();
  // The arrow on the header of the first sort column (-1: none).
  void SetSortArrow(int col, bool ascending);

 signals:
  void cellSelected(int col, int row);
  void headerPressed(int col);

 private:
  GridModel* model_;
  bool quiet_ = false;
};

}  // namespace brellum
