#include "app/invoicing/credit_note_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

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
      QString("Lines of invoice No. %1 to credit (Space ticks or unticks a line; type a quantity to credit less):")
          .arg(invoice_number),
      this);
  caption->setWordWrap(true);
  column->addWidget(caption);

  table_ = new QTableWidget(int(lines_.size()), 3, this);
  table_->setObjectName("grCreditLines");
  table_->setHorizontalHeaderLabels({"Description", "Quantity", "Price"});
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
  table_->setTabKeyNavigation(false);
  for (int row = 0; row < int(lines_.size()); ++row) {
    const LineRecord& line = lines_[size_t(row)];
    auto* description = new QTableWidgetItem(line.description);
    description->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    description->setCheckState(Qt::Checked);
    table_->setItem(row, kDescription, description);
    table_->setItem(row, kQuantity, new QTableWidgetItem(Plain(line.quantity)));
    auto* price = new QTableWidgetItem(Plain(line.price));
    price->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table_->setItem(row, kPrice, price);
    table_->item(row, kQuantity)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  table_->horizontalHeader()->setSectionResizeMode(kDescription, QHeaderView::Stretch);
  if (!lines_.empty()) table_->setCurrentCell(0, kDescription);
  column->addWidget(table_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("&OK");
  buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CreditNoteDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CreditNoteDialog::reject);
  column->addWidget(buttons);
  resize(520, 320);
}

void CreditNoteDialog::accept() {
  std::vector<IssueStore::CreditLine> chosen;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, kDescription)->checkState() != Qt::Checked) continue;
    const LineRecord& line = lines_[size_t(row)];
    const std::optional<Money> quantity = Money::Parse(table_->item(row, kQuantity)->text().trimmed().toStdString());
    const Money invoiced = line.quantity.value_or(Money());
    const bool fits = quantity && *quantity > Money() && (invoiced <= Money() || *quantity <= invoiced);
    if (!fits) {
      ShowMessageBox(this, QString("The quantity of \"%1\" must be above 0 and at most %2.")
                               .arg(line.description, QString::fromStdString(invoiced.ToPlainText())));
      table_->setCurrentCell(row, kQuantity);
      table_->setFocus();
      return;
    }
    chosen.push_back({line, *quantity});
  }
  if (chosen.empty()) {
    ShowMessageBox(this, "Tick at least one line to credit.");
    return;
  }
  chosen_ = std::move(chosen);
  QDialog::accept();
}

}  // namespace brellum
