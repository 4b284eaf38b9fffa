/*
 * Backs the list grid with a table model that holds one string list per data row. The view turns
 * the grid's 1-based rows, where row 0 is the header, into the model's 0-based rows by subtracting
 * one. A delegate paints the alternating row colours and the grey current row itself and
 * suppresses the style's selection look. The quiet_ flag is set around resets, removals and silent
 * moves, so the currentChanged handler emits cellSelected only for moves the grid's code did not
 * make.
 */
#include "app/widgets/list_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace brellum {

// The grid's texts: the header row apart, every data row a list of cells.
class GridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(headers_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
      // Columns beyond the alignment list are left-aligned, and vertical centring is always added.
      const Qt::Alignment a = index.column() < alignments_.size() ? alignments_[index.column()] : Qt::AlignLeft;
      return int(a | Qt::AlignVCenter);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size()) {
      return headers_[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
  }

  QString Text(int row, int col) const {
    if (row < 0 || row >= int(rows_.size())) return {};
    const QStringList& cells = rows_[size_t(row)];
    // A row may hold fewer cells than there are columns; the missing cells read as empty.
    return col < cells.size() ? cells[col] : QString();
  }
  void SetText(int row, int col, const QString& text) {
    // The row is not bounds-checked here, since SetCell checks it first. The row's list grows with
    // empty cells up to col, so writing column 3 of an empty row gives it four cells.
    QStringList& cells = rows_[size_t(row)];
    while (cells.size() <= col) cells.append(QString());
    cells[col] = text;
    emit dataChanged(index(row, col), index(row, col));
  }
  void SetRowTexts(int row, const QStringList& texts) {
    rows_[size_t(row)] = texts;
    // The whole width of the row is signalled, whether texts has fewer or more cells than there
    // are columns.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  void SetHeaders(const QStringList& headers) {
    // A reset is needed because the column count changes. SetHeaders keeps the column widths
    // across it by saving them before the reset and setting them again after.
    beginResetModel();
    headers_ = headers;
    endResetModel();
  }
  void SetHeader(int col, const QString& text) {
    // No bounds check; callers keep col below the header count.
    headers_[col] = text;
    emit headerDataChanged(Qt::Horizontal, col, col);
  }
  void SetAlignments(const QList<Qt::Alignment>& alignments) {
    alignments_ = alignments;
    // Skips the signal when there are no rows to repaint.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  void Resize(int rows) {
    const int old = rowCount();
    if (rows > old) {
      beginInsertRows({}, old, rows - 1);
      // New rows are empty lists, which read as blank cells.
      rows_.resize(size_t(rows));
      endInsertRows();
    } else if (rows < old) {
      beginRemoveRows({}, rows, old - 1);
      rows_.resize(size_t(rows));
      endRemoveRows();
    }
  }
  void Reset(std::vector<QStringList> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // Keeps at least one data row, so the grid never has fewer than two rows.
    if (rows_.empty()) rows_.emplace_back();
    endResetModel();
  }
  void Remove(int row) {
    beginRemoveRows({}, row, row);
    // Has no lower limit; ListGrid::RemoveRow blanks the last data row instead of calling this.
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
  }
  int Find(const QString& first_cell) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      // A row without cells never matches, even when first_cell is empty.
      if (!rows_[i].isEmpty() && rows_[i][0] == first_cell) return int(i);
    }
    return -1;
  }
  const QStringList& Headers() const { return headers_; }

 private:
  QStringList headers_;
  QList<Qt::Alignment> alignments_;
  std::vector<QStringList> rows_;
};

namespace {

// Paints the data rows in their two alternating colours and the current row
// in grey; the space below the last row keeps the window colour.
class RowColorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* grid = static_cast<const QTableView*>(parent());
    // Model row 0 is data row 1, so even model rows get the odd-row colour: model row 0 is data
    // row 1, which is odd.
    QColor color = index.row() % 2 == 0 ? ListGrid::kOddRowColor : ListGrid::kEvenRowColor;
    // The current row overrides the alternation, and every cell of that row turns grey.
    if (index.row() == grid->currentIndex().row()) color = ListGrid::kCurrentRowColor;
    option->backgroundBrush = color;
    // Clearing the selected and focus states stops the style from painting its own highlight and
    // focus frame over the colours set above.
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    option->palette.setColor(QPalette::Text, Qt::black);
    // Cut at the cell's edge, never "...".
    option->textElideMode = Qt::ElideNone;
  }
};

}  // namespace

const QColor ListGrid::kOddRowColor(206, 215, 246);
const QColor ListGrid::kEvenRowColor(131, 167, 247);
const QColor ListGrid::kCurrentRowColor(173, 173, 173);

// model_ is a child of the grid and is deleted with it.
ListGrid::ListGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
  setModel(model_);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumHeight(kRowHeight + 2);
  horizontalHeader()->setSectionsClickable(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTabKeyNavigation(false);  // Tab leaves the grid, as everywhere else
  setItemDelegate(new RowColorDelegate(this));  // owned by the grid

  // Two rows are the header row and the one data row a grid always keeps.
  SetRowCount(2);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            viewport()->update();  // the grey current row moves
            // The reported row is 1-based, the model row plus one. It is held back while quiet_ is
            // set by the grid's own resets, removals and silent SetRow calls.
            if (current.isValid() && !quiet_) emit cellSelected(current.column(), current.row() + 1);
          });
  connect(horizontalHeader(), &QHeaderView::sectionPressed, this, &ListGrid::headerPressed);
}

void ListGrid::SetHeaders(const QStringList& headers) {
  // With the same column count the headers are rewritten in place, which leaves the model, the
  // widths and the current row untouched.
  if (headers.size() == model_->Headers().size()) {
    for (int col = 0; col < headers.size(); ++col) model_->SetHeader(col, headers[col]);
    return;
  }
  QList<int> widths;
  // Columns present in both the old and the new header list get their old widths back; going from
  // 3 to 5 columns restores the widths of columns 0 to 2.
  for (int col = 0; col < ColCount(); ++col) widths.append(columnWidth(col));
  const int row = Row();
  model_->SetHeaders(headers);
  for (int col = 0; col < widths.size() && col < headers.size(); ++col) setColumnWidth(col, widths[col]);
  // The reset loses the current index, so the old row is made current again without notifying,
  // clamped to the last data row.
  if (row > 0) SetRow(qMin(row, RowCount() - 1), false);
}

void ListGrid::SetColWidths(std::initializer_list<int> widths) {
  int col = 0;
  for (int width : widths) setColumnWidth(col++, width);
}

void ListGrid::SetColAlignments(const QList<Qt::Alignment>& alignments) { model_->SetAlignments(alignments); }

// One is added for the header row, which the model keeps apart from its rows.
int ListGrid::RowCount() const { return model_->rowCount() + 1; }

// Fewer than 2 rows still keeps one data row: SetRowCount(0) gives the model 1 row and RowCount 2.
void ListGrid::SetRowCount(int rows) { model_->Resize(qMax(rows, 2) - 1); }

int ListGrid::ColCount() const { return model_->columnCount(); }

QString ListGrid::Cell(int col, int row) const {
  if (col < 0 || col >= ColCount()) return {};
  // Row 0 reads the header list; col has already been checked against ColCount, which is the
  // header count.
  if (row == 0) return model_->Headers()[col];
  return model_->Text(row - 1, col);
}

void ListGrid::SetCell(int col, int row, const QString& text) {
  // Cells out of range are ignored, so SetCell cannot grow the grid.
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  if (row == 0) {
    model_->SetHeader(col, text);
    return;
  }
  model_->SetText(row - 1, col, text);
}

void ListGrid::SetRowTexts(int row, const QStringList& texts) {
  if (row >= 1 && row < RowCount()) model_->SetRowTexts(row - 1, texts);
}

void ListGrid::ClearRow(int row) {
  if (row == 0) {
    for (int col = 0; col < ColCount(); ++col) model_->SetHeader(col, {});
  } else if (row < RowCount()) {
    // An empty list clears the row; Text then returns empty for every column.
    model_->SetRowTexts(row - 1, {});
  }
}

void ListGrid::SetRows(std::vector<QStringList> rows) {
  // The reset replaces the current index, and quiet_ keeps the resulting currentChanged from
  // reaching cellSelected.
  quiet_ = true;
  model_->Reset(std::move(rows));
  quiet_ = false;
}

void ListGrid::RemoveRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  quiet_ = true;
  // The only data row left is blanked rather than removed, which keeps the two-row minimum.
  if (RowCount() <= 2) model_->SetRowTexts(0, {});
  else model_->Remove(row - 1);
  quiet_ = false;
}

// Find's -1 for no match becomes 0, and a match at model row 0 becomes data row 1.
int ListGrid::FindRow(const QString& text) const { return model_->Find(text) + 1; }

// An invalid current index, as before any row is chosen or after a reset, gives 0.
int ListGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }

void ListGrid::SetRow(int row, bool notify) {
  if (row < 1 || row >= RowCount()) return;
  // quiet_ is set only around setCurrentIndex and then cleared, so later moves by the user are
  // reported again.
  quiet_ = !notify;
  // Keeps the current column, or uses column 0 when there is none.
  const int col = qMax(currentIndex().column(), 0);
  setCurrentIndex(model_->index(row - 1, col));
  scrollTo(model_->index(row - 1, col));
  quiet_ = false;
  // Repaints even when the row did not change, because currentChanged, which also repaints, fires
  // only on a change.
  viewport()->update();
}

void ListGrid::FitLastColumn() {
  const int last = ColCount() - 1;
  if (last < 0) return;
  int used = 0;
  for (int col = 0; col < last; ++col) used += columnWidth(col);
  // With a viewport 500 wide and the first columns summing to 420, the last column gets 80; if the
  // first columns already fill the width, the last column is left as it is.
  const int rest = viewport()->width() - used;
  if (rest > 0) setColumnWidth(last, rest);
}

void ListGrid::SetSortArrow(int col, bool ascending) {
  // A negative col hides the arrow and leaves the indicator's column as it was.
  horizontalHeader()->setSortIndicatorShown(col >= 0);
  if (col >= 0) horizontalHeader()->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace brellum
