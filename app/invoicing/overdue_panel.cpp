/*
 * Shows a modeless dialog that lists overdue invoices, with a headline giving the count and the
 * total owed. OfferOverdueList decides whether to show it at all: it skips the dialog when it was
 * dismissed on this date or when nothing is overdue, and the dialog deletes itself on close. Each
 * grid row lines up with ids_, so ChosenInvoice turns the selected row into an invoice id. The
 * helper answers openInvoice by selecting that invoice, switching to its tab and activating the
 * window. It answers dismissedForToday by storing today's date in the extra settings and saving
 * them.
 */
#include "app/invoicing/overdue_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/list_store.h"
#include "app/invoicing/invoices_page.h"
#include "app/settings/extra_settings.h"
#include "app/settings/settings.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// Extra-settings key that holds the date on which the list was last dismissed.
constexpr char16_t kDismissedKey[] = u"OverdueDismissed";

// The currency is put straight before the amount, with no space between them.
QString AmountText(const Money& amount, const QString& currency) {
  return currency + QString::fromStdString(amount.ToText2());
}

}  // namespace

OverduePanel::OverduePanel(const std::vector<OverdueInvoice>& overdue, const QString& currency, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmOverdue");
  setWindowTitle("Overdue invoices");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* headline = new QLabel(Headline(overdue, currency), this);
  headline->setObjectName("lOverdueHeadline");
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);

  grid_ = new ListGrid(this);
  grid_->setObjectName("grOverdue");
  grid_->SetHeaders({"Number", "Customer", "Due date", "Days overdue", "Owed"});
  grid_->SetColWidths({70, 170, 90, 90, 90});
  grid_->SetColAlignments({Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight});
  std::vector<QStringList> rows;
  for (const OverdueInvoice& o : overdue) {
    ids_.push_back(o.invoice.id);
    // ids_ runs parallel to the rows. Grid row n, counted from 1 because row 0 is the header,
    // shows ids_[n - 1].
    rows.push_back({o.invoice.number, o.invoice.bill_to, DisplayDate(o.due), QString::number(o.days_overdue),
                    AmountText(o.status.owed, currency)});
  }
  grid_->SetRows(std::move(rows));
  // Preselects the first invoice, so Open and Enter work without a click.
  grid_->SetRow(1, false);
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { Open(); });
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  auto* open = new QPushButton("&Open invoice", this);
  open->setObjectName("bnOpenOverdue");
  // Default button, so Enter opens the selected invoice.
  open->setDefault(true);
  auto* dismiss = new QPushButton("Not &today", this);
  dismiss->setObjectName("bnDismissOverdue");
  dismiss->setToolTip("Do not show this list again until tomorrow");
  auto* close_button = new QPushButton("&Close", this);
  close_button->setObjectName("bnCloseOverdue");
  buttons->addStretch();
  buttons->addWidget(open);
  buttons->addWidget(dismiss);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
  connect(open, &QPushButton::clicked, this, &OverduePanel::Open);
  connect(dismiss, &QPushButton::clicked, this, [this] {
    // The handler in OfferOverdueList records the date; the panel then closes.
    emit dismissedForToday();
    close();
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  resize(560, 320);
  grid_->setFocus();
}

QString OverduePanel::Headline(const std::vector<OverdueInvoice>& overdue, const QString& currency) {
  const QString owed = AmountText(TotalOwed(overdue), currency);
  // The singular wording is used only when exactly one invoice is overdue.
  if (overdue.size() == 1) return QString("1 invoice is overdue, %1 owed.").arg(owed);
  return QString("%1 invoices are overdue, %2 owed in all.").arg(overdue.size()).arg(owed);
}

int64_t OverduePanel::ChosenInvoice() const {
  const int row = grid_->Row();
  // Returns 0 for the header row or a row with no id. Open treats 0 as "nothing chosen". Example:
  // row 3 gives ids_[2].
  return row >= 1 && row <= int(ids_.size()) ? ids_[size_t(row - 1)] : 0;
}

void OverduePanel::Open() {
  if (const int64_t id = ChosenInvoice()) emit openInvoice(id);
}

OverduePanel* OfferOverdueList(InvoicesPage* invoices, QWidget* parent, const QDate& today) {
  // Only an exact match with today skips the list. Any other stored date, or none, shows it.
  if (AppExtraSettings().DateValue(kDismissedKey) == today) return nullptr;
  const std::vector<OverdueInvoice> overdue = invoices->Overdue(today);
  if (overdue.empty()) return nullptr;
  // The setting read under "Edit51" is shown as the currency prefix on every amount.
  auto* panel = new OverduePanel(overdue, AppSettings().Value(u"Edit51"), parent);  // owned by parent
  panel->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(panel, &OverduePanel::openInvoice, invoices, [invoices, parent](int64_t id) {
    // When the invoice cannot be selected, nothing else changes.
    if (!invoices->SelectInvoice(id)) return;
    // Brought to the front on whichever tab the window shows.
    for (QWidget* w = invoices->parentWidget(); w; w = w->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        tabs->setCurrentWidget(invoices);
        break;
      }
    }
    parent->activateWindow();
    invoices->setFocus();
  });
  QObject::connect(panel, &OverduePanel::dismissedForToday, parent, [parent, today] {
    // The date is set first and then saved. If the save fails, the error is shown in a message
    // box.
    AppExtraSettings().SetDate(kDismissedKey, today);
    QString error;
    if (!AppExtraSettings().Save(&error)) ShowMessageBox(parent, error);
  });
  panel->show();
  // The main window is activated as its show completes; the list takes the
  // keyboard after that, so that Enter opens the first invoice at once.
  QTimer::singleShot(0, panel, [panel] {
    panel->activateWindow();
    panel->raise();
  });
  return panel;
}

}  // namespace brellum
