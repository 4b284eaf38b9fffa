#pragma once

#include <cstdint>
#include <vector>

#include <QDate>
#include <QDialog>

#include "app/invoicing/invoice_status.h"

class QLabel;
class QPushButton;

namespace brellum {

class InvoicesPage;
class ListGrid;

// The overdue invoices at a glance: how many and what they owe in all, and
// their list (number, customer, due date, days overdue, owed), the longest
// overdue first. A window beside the main window, never in the way: Enter
// or a double-click opens the chosen invoice on the Invoices tab, "Not
// &today" hides the list until tomorrow, Escape closes it.
class OverduePanel : public QDialog {
  Q_OBJECT

 public:
  OverduePanel(const std::vector<OverdueInvoice>& overdue, const QString& currency, QWidget* parent = nullptr);

  // "3 invoices are overdue, $1,234.50 owed in all."
  static QString Headline(const std::vector<OverdueInvoice>& overdue, const QString& currency);

  // The ID of the invoice on the chosen row (0: none).
  int64_t ChosenInvoice() const;

 signals:
  void openInvoice(int64_t id);
  void dismissedForToday();

 private:
  void Open();

  std::vector<int64_t> ids_;
  ListGrid* grid_;
};

// At start: shows the overdue list over `parent` when invoices are overdue
// and it was not dismissed today (the day is kept in the extra settings
// under "OverdueDismissed"). Returns the panel shown, or null.
OverduePanel* OfferOverdueList(InvoicesPage* invoices, QWidget* parent, const QDate& today);

}  // namespace brellum
