/*
 * Lets the user choose which lines of an invoice to credit and how much of each. Every line starts
 * ticked with its invoiced quantity, and the quantity edit below the table writes into the current
 * row's quantity cell. accept checks each ticked row before storing the chosen lines and closing.
 * The table rows keep the order of lines_, so a row number also indexes the matching LineRecord.
 */
#include "app/invoicing/credit_note_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// Column positions in the table; accept and the edit handlers read cells by these.
enum Column { kDescription = 0, kQuantity = 1, kPrice = 2 };

QString Plain(const std::optional<Money>& amount) {
  return amount ? QString::fromStdString(amount->ToPlainText()) : QString();
}

}  // namespace

CreditNoteDialog::CreditNoteDialog(const QString& invoice_number, const std::vector<LineRecord>& lines,
                                   QWidget* parent)
    : QDialog(parent), lines_(lines) {
  setObjectName("frmCreditNote");
  setWindowTitle("Credit note");
  auto* column = new QVBoxLayout(this);
  auto* caption = new QLabel(
      QString("Lines of invoice No. %1 to credit (Space ticks or unticks a line):")
          .arg(invoice_number),
      this);
  caption->setWordWrap(true);
  column->addWidget(caption);

  table_ = new QTableWidget(int(lines_.size()), 3, this);
  table_->setObjectName("grCreditLines");
  table_->setHorizontalHeaderLabels({"Description", "Quantity", "Price"});
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  for (int row = 0; row < int(lines_.size()); ++row) {
    const LineRecord& line = lines_[size_t(row)];
    auto* description = new QTableWidgetItem(line.description);
    // Only the description cell can be ticked; its check state marks the line for crediting.
    description->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Every line starts ticked, with its invoiced quantity as the amount to credit.
    description->setCheckState(Qt::Checked);
    table_->setItem(row, kDescription, description);
    auto* quantity = new QTableWidgetItem(Plain(line.quantity));
    quantity->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table_->setItem(row, kQuantity, quantity);
    auto* price = new QTableWidgetItem(Plain(line.price));
    price->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table_->setItem(row, kPrice, price);
    table_->item(row, kQuantity)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  table_->horizontalHeader()->setSectionResizeMode(kDescription, QHeaderView::Stretch);
  column->addWidget(table_, 1);

  // The current line's quantity, typed here and shown in the list.
  auto* form = new QFormLayout;
  quantity_ = new QLineEdit(this);
  quantity_->setObjectName("creditQuantityEdit");
  quantity_->setMaxLength(20);
  form->addRow("&Quantity to credit:", quantity_);
  column->addLayout(form);
  // The lambda takes only the first argument, the new row; -1 means there is no current cell,
  // which disables the edit.
  connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) {
    quantity_->setEnabled(row >= 0);
    quantity_->setText(row >= 0 ? table_->item(row, kQuantity)->text() : QString());
  });
  // textEdited fires only for typing, not for the setText in the handler above, so switching rows
  // never writes a quantity back.
  connect(quantity_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (const int row = table_->currentRow(); row >= 0) table_->item(row, kQuantity)->setText(text.trimmed());
  });
  quantity_->setEnabled(false);
  // Making the first row current fires currentCellChanged, which enables the edit and fills it.
  if (!lines_.empty()) table_->setCurrentCell(0, kDescription);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("&OK");
  buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CreditNoteDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CreditNoteDialog::reject);
  column->addWidget(buttons);
  setTabOrder(table_, quantity_);
  setTabOrder(quantity_, buttons->button(QDialogButtonBox::Ok));
  setTabOrder(buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  resize(520, 340);
}

void CreditNoteDialog::accept() {
  std::vector<IssueStore::CreditLine> chosen;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, kDescription)->checkState() != Qt::Checked) continue;
    const LineRecord& line = lines_[size_t(row)];
    // The cell text is parsed anew, so the check covers what the user typed; text that does not
    // parse gives no value and fails.
    const std::optional<Money> quantity = Money::Parse(table_->item(row, kQuantity)->text().trimmed().toStdString());
    // A line without a quantity counts as zero, and no quantity fits zero.
    const Money invoiced = line.quantity.value_or(Money());
    // A line of a negative quantity (a discount) is credited in its own sign.
    const auto size = [](Money m) { return m < Money() ? -m : m; };
    // A quantity fits when it is nonzero, has the invoiced sign and is no larger in size: invoiced
    // 3 accepts 1 to 3, invoiced -2 accepts -1 or -2, and 0 or 4 fail.
    const bool fits = quantity && *quantity != Money() && (*quantity < Money()) == (invoiced < Money()) &&
                      size(*quantity) <= size(invoiced);
    if (!fits) {
      ShowMessageBox(this, QString("The quantity of \"%1\" to credit must lie between 0 and %2.")
                               .arg(line.description, QString::fromStdString(invoiced.ToPlainText())));
      table_->setCurrentCell(row, kDescription);
      quantity_->setFocus();
      quantity_->selectAll();
      // Stops at the first bad line and leaves the dialog open, with that line current and its
      // quantity selected.
      return;
    }
    chosen.push_back({line, *quantity});
  }
  // With nothing ticked, or no lines at all, the dialog stays open.
  if (chosen.empty()) {
    ShowMessageBox(this, "Tick at least one line to credit.");
    return;
  }
  // chosen_ is set only after every ticked line has passed, so a refused attempt leaves it
  // untouched.
  chosen_ = std::move(chosen);
  QDialog::accept();
}

}  // namespace brellum
