/*
 * A widget that lists one invoice's payments, sums up total, paid and owed, and edits one payment
 * at a time through a form below the list. Attach supplies the payment store and a function that
 * reads an invoice's status. ShowInvoice then sets the invoice and calls Reload, which fills the
 * grid and puts the first payment into the editor. Two flags, editing_id_ and adding_, say what
 * the editor holds. ApplyEnabling turns the editor and the buttons on or off from the store, the
 * invoice and these flags. Add, save and delete each write to the store at once, then reload the
 * list and emit paymentsChanged.
 */
#include "app/invoicing/payments_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/list_store.h"
#include "app/widgets/date_picker.h"
#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"

namespace brellum {

// Builds the note, the summary, the grid, the four-field form and the three buttons; the object
// names let tests find each widget.
PaymentsPanel::PaymentsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("tsPayments");
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(this);
  note_->setObjectName("lPaymentsNote");
  note_->setWordWrap(true);
  note_->hide();
  summary_ = new QLabel(this);
  summary_->setObjectName("lPaymentsSummary");
  layout->addWidget(note_);
  layout->addWidget(summary_);

  grid_ = new ListGrid(this);
  grid_->setObjectName("grPayments");
  SetHint(grid_, "Payments received for this invoice; choose one to correct it");
  grid_->SetHeaders({"Date", "Amount", "Method", "Note"});
  grid_->SetColWidths({90, 90, 110, 180});
  grid_->SetColAlignments({Qt::AlignHCenter, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft});
  layout->addWidget(grid_, 1);
  // Choosing a grid row loads that 1-based row into the editor.
  connect(grid_, &ListGrid::cellSelected, this, [this](int, int row) { EditRow(row); });

  auto* form = new QFormLayout;
  date_ = new DatePicker(this);
  date_->setObjectName("paymentDatePicker");
  SetHint(date_, "The day the payment came in");
  amount_ = new QLineEdit(this);
  amount_->setObjectName("paymentAmountEdit");
  SetHint(amount_, "The amount received");
  method_ = new QLineEdit(this);
  method_->setObjectName("paymentMethodEdit");
  method_->setMaxLength(50);
  SetHint(method_, "How it was paid: cash, cheque, transfer, ...");
  note_edit_ = new QLineEdit(this);
  note_edit_->setObjectName("paymentNoteEdit");
  note_edit_->setMaxLength(250);
  SetHint(note_edit_, "A remark on the payment");
  form->addRow("Date:", date_);
  form->addRow("Amount:", amount_);
  form->addRow("Method:", method_);
  form->addRow("Note:", note_edit_);
  layout->addLayout(form);
  // The cast puts the date picker and the three line edits in one list of QLineEdit pointers;
  // Enter in any of them saves.
  for (QLineEdit* edit : {static_cast<QLineEdit*>(date_), amount_, method_, note_edit_}) {
    SetDisabledLook(edit);
    connect(edit, &QLineEdit::returnPressed, this, &PaymentsPanel::SavePayment);
  }

  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton("Add payme&nt", this);
  add_->setObjectName("bnAddPayment");
  SetHint(add_, "Record a payment: what is still owed, received today");
  save_ = new QPushButton("Sav&e payment", this);
  save_->setObjectName("bnSavePayment");
  SetHint(save_, "Store the payment as typed");
  delete_ = new QPushButton("De&lete payment", this);
  delete_->setObjectName("bnDeletePayment");
  SetHint(delete_, "Delete the chosen payment");
  buttons->addWidget(add_);
  buttons->addWidget(save_);
  buttons->addWidget(delete_);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(add_, &QPushButton::clicked, this, &PaymentsPanel::AddPayment);
  connect(save_, &QPushButton::clicked, this, &PaymentsPanel::SavePayment);
  connect(delete_, &QPushButton::clicked, this, &PaymentsPanel::DeletePayment);

  setTabOrder(grid_, date_);
  setTabOrder(date_, amount_);
  setTabOrder(amount_, method_);
  setTabOrder(method_, note_edit_);
  setTabOrder(note_edit_, add_);
  setTabOrder(add_, save_);
  setTabOrder(save_, delete_);
  // Until Attach gives a store, this leaves everything disabled.
  ApplyEnabling();
}

// A null store with a non-empty reason shows the note; ShowInvoice(0) empties the list and the
// editor.
void PaymentsPanel::Attach(PaymentStore* store, StatusSource status_of, const QString& off_note) {
  store_ = store;
  status_of_ = std::move(status_of);
  note_->setText(off_note);
  note_->setVisible(!store_ && !off_note.isEmpty());
  ShowInvoice(0);
}

void PaymentsPanel::SetCurrency(const QString& currency) {
  currency_ = currency;
  // Reloading refreshes the amounts in the grid and the summary with the new prefix; with no
  // invoice shown there is nothing to redraw.
  if (invoice_id_ != 0) Reload();
}

// The currency goes in front of the two-decimal text, so "$" and 6 give "$6.00".
QString PaymentsPanel::Amount(const Money& amount) const {
  return currency_ + QString::fromStdString(amount.ToText2());
}

void PaymentsPanel::ShowInvoice(int64_t invoice_id) {
  invoice_id_ = invoice_id;
  Reload();
}

// Adding is dropped on every reload. A read failure is reported, and the list is then shown empty
// rather than keeping stale rows.
void PaymentsPanel::Reload() {
  payments_.clear();
  adding_ = false;
  if (store_ && invoice_id_ >= 1) {
    try {
      payments_ = store_->List(invoice_id_);
    } catch (const std::exception& e) {
      emit statusMessage(QString("The payments could not be read: %1").arg(QString::fromUtf8(e.what())), true);
    }
  }
  std::vector<QStringList> rows;
  for (const PaymentRecord& p : payments_) {
    // A payment without an amount shows an empty cell instead of an amount.
    rows.push_back({DisplayDate(p.date), p.amount ? Amount(*p.amount) : QString(), p.method, p.note});
  }
  grid_->SetRows(std::move(rows));
  // Row 1 is selected and loaded; with no payments EditRow(1) finds no listed row and clears the
  // editor.
  grid_->SetRow(1, false);
  EditRow(1);
  ShowSummary();
}

// The summary stays blank without a store, an invoice or a status source, and when the read fails.
void PaymentsPanel::ShowSummary() {
  summary_->clear();
  if (!store_ || invoice_id_ < 1 || !status_of_) return;
  std::optional<PaymentStatus> status;
  try {
    status = status_of_(invoice_id_);
  } catch (const std::exception& e) {
    emit statusMessage(QString("The invoice's state could not be read: %1").arg(QString::fromUtf8(e.what())), true);
    return;
  }
  if (!status) return;  // not stored yet
  // A status without a state is a document that asks for no payment, so it is shown as "no payment
  // asked".
  const QString state = status->state ? PaymentStateText(*status->state) : QStringLiteral("no payment asked");
  summary_->setText(QString("Total %1    Paid %2    Owed %3    (%4)")
                        .arg(Amount(status->total), Amount(status->paid), Amount(status->owed), state));
}

// Rows are 1-based; any row outside the list loads a default PaymentRecord, and its id becomes
// editing_id_.
void PaymentsPanel::EditRow(int row) {
  const bool listed = row >= 1 && row <= int(payments_.size());
  adding_ = false;
  const PaymentRecord shown = listed ? payments_[size_t(row - 1)] : PaymentRecord();
  editing_id_ = shown.id;
  date_->SetDate(shown.date);
  amount_->setText(shown.amount ? QString::fromStdString(shown.amount->ToText2()) : QString());
  method_->setText(shown.method);
  note_edit_->setText(shown.note);
  ApplyEnabling();
}

void PaymentsPanel::ApplyEnabling() {
  const bool on = store_ && invoice_id_ >= 1;
  // The fields and Save are enabled only while adding or while a listed payment is loaded.
  const bool editing = on && (adding_ || editing_id_ != 0);
  add_->setEnabled(on);
  for (QWidget* w : std::initializer_list<QWidget*>{date_, amount_, method_, note_edit_, save_}) {
    w->setEnabled(editing);
  }
  // Delete needs a stored payment, so it stays off while a new one is being typed.
  delete_->setEnabled(on && !adding_ && editing_id_ != 0);
  // The grid depends only on the store, so it stays enabled even with no invoice shown.
  grid_->setEnabled(store_ != nullptr);
}

void PaymentsPanel::AddPayment() {
  // The guard matters because this method is public and can be reached without the button.
  if (!add_->isEnabled()) return;
  if (EnsureInvoiceStored && !EnsureInvoiceStored()) return;
  Money owed;
  try {
    // Without a status source or a stored status, owed keeps Money()'s default. A failed read is
    // reported, but the editor still opens.
    if (const std::optional<PaymentStatus> status = status_of_ ? status_of_(invoice_id_) : std::nullopt) {
      owed = status->owed;
    }
  } catch (const std::exception& e) {
    emit statusMessage(QString("The invoice's state could not be read: %1").arg(QString::fromUtf8(e.what())), true);
  }
  adding_ = true;
  editing_id_ = 0;
  date_->SetDate(QDate::currentDate());
  amount_->setText(QString::fromStdString(owed.ToText2()));
  method_->clear();
  note_edit_->clear();
  ApplyEnabling();
  amount_->setFocus();
  amount_->selectAll();
}

// A text that does not parse keeps focus in the amount field for retyping. A valid amount is
// rounded to cents. The id comes from editing_id_, which AddPayment sets to 0.
std::optional<PaymentRecord> PaymentsPanel::ReadEditor() {
  const std::optional<Money> amount = Money::Parse(amount_->text().trimmed().toStdString());
  if (!amount) {
    emit statusMessage("Not a valid amount - enter a number with at most 10 digits before the decimal point!", true);
    amount_->setFocus();
    amount_->selectAll();
    return std::nullopt;
  }
  PaymentRecord p;
  p.id = editing_id_;
  p.invoice_id = invoice_id_;
  p.date = date_->Date();
  p.amount = amount->RoundedToCents();
  p.method = method_->text().trimmed();
  p.note = note_edit_->text().trimmed();
  return p;
}

void PaymentsPanel::SavePayment() {
  if (!save_->isEnabled()) return;
  // A date typed and not yet left is taken first.
  if (date_->hasFocus()) amount_->setFocus();
  std::optional<PaymentRecord> payment = ReadEditor();
  if (!payment) return;
  // Only a new payment needs the invoice stored first; a correction already belongs to a stored
  // invoice.
  if (adding_ && EnsureInvoiceStored && !EnsureInvoiceStored()) return;
  QString error;
  int64_t id = payment->id;
  // Add writes the new payment's id into `id`; Correct keeps the id that was loaded, so both paths
  // know which row to select after the reload.
  const bool ok = adding_ ? store_->Add(*payment, &id, &error) : store_->Correct(*payment, &error);
  if (!ok) {
    emit statusMessage(error, true);
    return;
  }
  // Reload selects row 1, so the loop then moves the selection and the editor to the payment just
  // stored.
  Reload();
  for (size_t i = 0; i < payments_.size(); ++i) {
    if (payments_[i].id == id) {
      grid_->SetRow(int(i) + 1, false);
      EditRow(int(i) + 1);
    }
  }
  emit statusMessage("The payment was stored.", false);
  emit paymentsChanged(invoice_id_);
  grid_->setFocus();
}

// The button state guarantees a loaded, stored payment, so editing_id_ names the payment to
// delete.
void PaymentsPanel::DeletePayment() {
  if (!delete_->isEnabled()) return;
  if (AskQuestion(this, "Are you sure you want to delete this payment?", QuestionStyle::kConfirmation) !=
      Answer::kYes) {
    return;
  }
  QString error;
  if (!store_->Delete(editing_id_, &error)) {
    emit statusMessage(error, true);
    return;
  }
  // After the delete, the reload selects the first remaining payment, or clears the editor if none
  // is left.
  Reload();
  emit statusMessage("The payment was deleted.", false);
  emit paymentsChanged(invoice_id_);
  grid_->setFocus();
}

}  // namespace brellum
