#include "app/widgets/list_grid.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace brellum {
namespace {

// Paints the data rows in their two alternating colours and the current row
// in grey; the space below the last row keeps the window colour.
class RowColorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* grid = static_cast<const QTableWidget*>(parent());
    QColor color = index.row() % 2 == 0 ? ListGrid::kOddRowColor : ListGrid::kEvenRowColor;
    if (index.row() == grid->currentRow()) color = ListGrid::kCurrentRowColor;
    option->backgroundBrush = color;
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    option->palette.setColor(QPalette::Text, Qt::black);
  }
};

}  // namespace

const QColor ListGrid::kOddRowColor(206, 215, 246);
const QColor ListGrid::kEvenRowColor(131, 167, 247);
const QColor ListGrid::kCurrentRowColor(173, 173, 173);

ListGrid::ListGrid(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumHeight(kRowHeight + 2);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new RowColorDelegate(this));  // owned by the grid

  SetRowCount(2);
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    viewport()->update();  // the grey current row moves
    if (row >= 0 && OnSelectCell) OnSelectCell(col, row + 1);
  });
  connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int col) {
    if (OnHeaderClick) OnHeaderClick(col);
  });
}

void ListGrid::SetHeaders(const QStringList& headers) {
  setColumnCount(int(headers.size()));
  setHorizontalHeaderLabels(headers);
}

void ListGrid::SetColWidths(std::initializer_list<int> widths) {
  int col = 0;
  for (int width : widths) setColumnWidth(col++, width);
}

void ListGrid::SetColAlignments(const QList<Qt::Alignment>& alignments) {
  alignments_ = alignments;
  for (int row = 0; row < rowCount(); ++row) {
    for (int col = 0; col < columnCount() && col < alignments_.size(); ++col) {
      if (QTableWidgetItem* cell = item(row, col)) {
        cell->setTextAlignment(alignments_[col] | Qt::AlignVCenter);
      }
    }
  }
}

void ListGrid::SetRowCount(int rows) { setRowCount(qMax(rows, 2) - 1); }

QString ListGrid::Cell(int col, int row) const {
  if (col < 0 || col >= columnCount()) return {};
  if (row == 0) {
    const QTableWidgetItem* header = horizontalHeaderItem(col);
    return header ? header->text() : QString();
  }
  const QTableWidgetItem* cell = item(row - 1, col);
  return cell ? cell->text() : QString();
}

void ListGrid::SetCell(int col, int row, const QString& text) {
  if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return;
  if (row == 0) {
    QTableWidgetItem* header = horizontalHeaderItem(col);
    if (!header) {
      header = new QTableWidgetItem;  // the table takes ownership
      setHorizontalHeaderItem(col, header);
    }
    header->setText(text);
    return;
  }
  QTableWidgetItem* cell = item(row - 1, col);
  if (!cell) {
    cell = new QTableWidgetItem;  // the table takes ownership
    if (col < alignments_.size()) cell->setTextAlignment(alignments_[col] | Qt::AlignVCenter);
    setItem(row - 1, col, cell);
  }
  cell->setText(text);
}

void ListGrid::ClearRow(int row) {
  for (int col = 0; col < columnCount(); ++col) SetCell(col, row, {});
}

int ListGrid::Row() const { return currentRow() + 1; }

void ListGrid::SetRow(int row) {
  if (row >= 1 && row < RowCount()) setCurrentCell(row - 1, qMax(currentColumn(), 0));
}

void ListGrid::FitLastColumn() {
  const int last = columnCount() - 1;
  if (last < 0) return;
  int used = 0;
  for (int col = 0; col < last; ++col) used += columnWidth(col);
  const int rest = viewport()->width() - used;
  if (rest > 0) setColumnWidth(last, rest);
}

}  // namespace brellum
