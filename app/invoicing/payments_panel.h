#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

#include "app/data/payment_store.h"
#include "app/invoicing/payment_state.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brellum {

class DatePicker;
class ListGrid;

// The payments of the current invoice: their list (date, amount, method,
// note), what is paid and what is still owed, and an editor below the list.
// "Add payme&nt" starts a payment of what is still owed, dated today;
// choosing a row puts that payment in the editor to be corrected;
// "Sav&e payment" (or Enter in the editor) stores it; "De&lete payment"
// asks first. Every change is committed at once, and a failure is shown.
// Without a payment store the panel stays disabled and says why.
class PaymentsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentsPanel(QWidget* parent = nullptr);

  // The store (null: payments are off, for the reason `off_note`) and where
  // an invoice's state is read from.
  using StatusSource = std::function<std::optional<PaymentStatus>(int64_t invoice_id)>;
  void Attach(PaymentStore* store, StatusSource status_of, const QString& off_note);
  // Run before a payment is added or stored: the invoice (and what is typed
  // for it) must be stored first. False stops the command.
  std::function<bool()> EnsureInvoiceStored;

  // The payments of the invoice with this ID (0: none, the panel is empty).
  void ShowInvoice(int64_t invoice_id);
  void SetCurrency(const QString& currency);
  // The editor that takes digits only: the amount.
  QList<QLineEdit*> NumericEditors() const { return {amount_}; }

  void AddPayment();
  void SavePayment();
  void DeletePayment();

 signals:
  // A payment of the invoice was stored, corrected or deleted.
  void paymentsChanged(int64_t invoice_id);
  void statusMessage(const QString& text, bool error);

 private:
  void Reload();
  void ShowSummary();
  void EditRow(int row);
  void ApplyEnabling();
  std::optional<PaymentRecord> ReadEditor();
  QString Amount(const Money& amount) const;

  PaymentStore* store_ = nullptr;
  StatusSource status_of_;
  int64_t invoice_id_ = 0;
  std::vector<PaymentRecord> payments_;
  int64_t editing_id_ = 0;  // the payment in the editor; 0 for a new one
  bool adding_ = false;
  QString currency_ = QStringLiteral("$");

  QLabel* note_;
  QLabel* summary_;
  ListGrid* grid_;
  DatePicker* date_;
  QLineEdit* amount_;
  QLineEdit* method_;
  QLineEdit* note_edit_;
  QPushButton* add_;
  QPushButton* save_;
  QPushButton* delete_;
};

}  // namespace brellum
