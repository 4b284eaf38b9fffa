/*
 * A record page for invoices. A list of invoices carries extra State and Owed columns, and
 * sub-tabs hold the details, the invoice lines and the payments. The detail editors are bound to
 * InvoiceStore fields; the combo boxes, check boxes and dates are moved by hand in WriteRecord and
 * AfterShowRecord. Payment states come from the status functions reading the stored facts afresh,
 * so they reflect what is stored, not what is typed. An issued invoice, one with an issue date
 * that is not of a provisional type, cannot be deleted, asks before it is changed and can be
 * corrected by a credit note. Printing posts pending edits first and marks the invoice issued once
 * it is printed or saved as a PDF.
 */
#include "app/invoicing/invoices_page.h"

#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/invoice_store.h"
#include "app/data/issue_store.h"
#include "app/data/payment_store.h"
#include "app/invoicing/credit_note_dialog.h"
#include "app/invoicing/invoice_lines_page.h"
#include "app/invoicing/invoice_status.h"
#include "app/invoicing/payment_state.h"
#include "app/invoicing/payments_panel.h"
#include "app/printing/invoice_layout.h"
#include "app/printing/invoice_preview.h"
#include "app/printing/report_painter.h"
#include "app/settings/settings.h"
#include "app/widgets/date_picker.h"
#include "app/widgets/editor_widgets.h"
#include "app/widgets/link_label.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// Width given to the list side of the page.
constexpr int kGridWidth = 238;
constexpr int kEditHeight = 22;
// Row pitch of the detail fields.
constexpr int kRow = 26;  // row pitch of the detail fields

constexpr char kNumberRepaired[] = "Invoice ID value cannot be empty! Next in order number was choosen";
constexpr char kNumberTooLong[] = "Invoice ID value is too long! At most 18 digits are allowed";
// %1 is the issue date as DisplayDate shows it.
constexpr char kChangeIssued[] = "This invoice was issued on %1; change it anyway?";
constexpr char kDeleteIssued[] =
    "This invoice was issued on %1 and cannot be deleted; make a credit note to correct it.";
constexpr char kDuplicateCustomer[] =
    "Customer with this name and address already in database.\r\nAre you sure you want add duplicate?";

// Positions in TermTypes(): the three term names, in the same order.
enum Term { kDueOnReceipt = 0, kPaid = 1, kPayLater = 2 };

// The terms each of the nine types brings, by its place in the type box.
struct TypeTerms {
  // Whether choosing the type checks the Terms box.
  bool terms;
  // Index into TermTypes() to select; -1 where terms is false, and then it is never used.
  int term;
};
constexpr TypeTerms kTypeTerms[] = {
    {true, kPayLater},  // Bill
    {true, kPaid},      // Credit Memo
    {false, -1},        // Draft
    {false, -1},        // Estimate
    {true, kPayLater},  // Invoice
    {true, kPayLater},  // Purchase Order
    {false, -1},        // Quote
    {true, kPaid},      // Receipt
    {true, kPayLater},  // Statement
};
// The row of kTypeTerms for "Invoice", chosen for every new record.
constexpr int kNewInvoiceType = 4;

DatePicker* MakeDatePicker(QWidget* parent, const char* name, const QRect& geometry, const QString& hint) {
  auto* picker = Place<DatePicker>(parent, name, geometry);
  SetHint(picker, hint);
  SetDisabledLook(picker);
  return picker;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QRect& geometry, const QString& hint) {
  auto* combo = Place<QComboBox>(parent, name, geometry);
  // A stored value that is not among the items still shows as the box's text.
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  SetHint(combo, hint);
  SetDisabledLook(combo);
  return combo;
}

// Selects the item with that text, or shows the text when there is none.
void ShowInBox(QComboBox* box, const QString& text) {
  // With no exact match, the index is cleared first so the edit text is not replaced by the
  // previous item.
  const int index = box->findText(text, Qt::MatchExactly);
  if (index >= 0) {
    box->setCurrentIndex(index);
  } else {
    box->setCurrentIndex(-1);
    box->setEditText(text);
  }
}

void RefillBox(QComboBox* box, const QStringList& items) {
  // Refilling must not fire activated or textEdited, which would mark the record as edited.
  const QSignalBlocker blocker(box);
  // The text shown before the refill is shown again afterwards, even when it is no longer among
  // the items.
  const QString shown = box->currentText();
  box->clear();
  box->addItems(items);
  ShowInBox(box, shown);
}

}  // namespace

const QStringList& InvoicesPage::TermTypes() {
  static const QStringList kTerms = {"Due On Receipt", "Paid", "Pay Later"};
  return kTerms;
}

// The page starts with no store (Attach(nullptr)); AttachLists hands it the stores later. Printing
// stays off until a record can be printed.
InvoicesPage::InvoicesPage(QWidget* parent) : RecordPage("tsInvoicesPage", parent) {
  AddCommandButtons({"bnNewInvoice", "Create a new invoice", "bnSaveInvoice", "Save current invoice to database",
                     "bnDeleteInvoice", "Delete current invoice"});
  print_ = AddButton("bnPrintInvoice", "&Print", "Print current invoice");
  print_->setEnabled(false);
  connect(print_, &QPushButton::clicked, this, &InvoicesPage::Print);

  grid_ = new ListGrid(this);
  grid_->setObjectName("grInvoices");
  SetHint(grid_, "List of invoices");
  grid_->SetHeaders({"ID", "Date", "Customers", "State", "Owed"});
  grid_->SetColWidths({40, 80, 116, 64, 80});  // the date needs more than 67 in this font
  grid_->SetColAlignments({Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight});
  SetGrid(grid_);

  sub_tabs_ = new QTabWidget(this);
  sub_tabs_->setObjectName("pcInvoice");
  details_ = new QWidget;
  details_->setObjectName("tsDetails");
  lines_ = new InvoiceLinesPage;
  sub_tabs_->addTab(details_, "De&tails");
  sub_tabs_->addTab(lines_, "Invo&ice items");
  payments_ = new PaymentsPanel;
  sub_tabs_->addTab(payments_, "Payments && &balance");
  connect(payments_, &PaymentsPanel::statusMessage, this, &ListPage::statusMessage);
  connect(payments_, &PaymentsPanel::paymentsChanged, this, &InvoicesPage::ShowStateInList);
  // Both sub-pages ask this page to store a new invoice before they add to it, because lines and
  // payments need its ID.
  payments_->EnsureInvoiceStored = [this] { return StoredForLines(); };
  // What the lines add up to may have changed on the other sub-tab.
  connect(sub_tabs_, &QTabWidget::currentChanged, this, [this] {
    // With no open store there is no current invoice to refresh.
    if (!Store() || !Store()->IsOpen()) return;
    // Refreshes the list row of the current invoice, since lines or payments may have been edited
    // on the tab just left.
    ShowStateInList(Store()->CurrentId());
    if (sub_tabs_->currentWidget() == payments_) payments_->ShowInvoice(Store()->CurrentId());
  });
  BuildDetails(details_);
  connect(lines_, &ListPage::statusMessage, this, &ListPage::statusMessage);
  connect(lines_, &ListPage::statusCleared, this, &ListPage::statusCleared);
  lines_->EnsureInvoiceStored = [this] { return StoredForLines(); };
  lines_->ConfirmChange = [this] { return ConfirmIssuedChange(); };

  SetContent(BuildListSide(), sub_tabs_, kGridWidth);
  ApplyTabOrder();
  Attach(nullptr);
}

QWidget* InvoicesPage::BuildListSide() {
  // The state filters sit right above the list: the strip has no room left
  // beside the months.
  auto* side = new QWidget(this);
  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* filters = new QHBoxLayout;
  filters->setContentsMargins(4, 0, 0, 0);
  filters->setSpacing(12);
  for (const FilterLabelSpec& spec : PaymentFilterSpecs()) {
    auto* label = new LinkLabel(spec.caption, side);
    label->setObjectName("lFilter" + spec.caption);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->SetColors(kFilterColor, kFilterHoverColor, kFilterActiveColor);
    label->setStatusTip(spec.hint);
    connect(label, &LinkLabel::clicked, this, [this, caption = spec.caption] { emit filterPressed(caption); });
    filters->addWidget(label);
    state_filters_.append(label);
  }
  filters->addStretch();
  layout->addLayout(filters);
  layout->addWidget(grid_, 1);
  return side;
}

void InvoicesPage::BuildDetails(QWidget* page) {
  // Fields fill the box's width, minus an 8-pixel margin on each side.
  auto edit_in = [](QGroupBox* box, const char* name, int top, const QString& hint) {
    return MakeEdit(box, name, QRect(8, top, box->width() - 16, kEditHeight), hint);
  };

  QGroupBox* bill_to = MakeBox(page, "gbBillToInvoice", " Bill to: ", QRect(4, 2, 236, 122));
  bill_to_ = edit_in(bill_to, "invoiceBillToEdit", 18, "Customer name. This field is required");
  bill_address_[0] = edit_in(bill_to, "invoiceBillAddress1Edit", 43, "First address of the customer");
  bill_address_[1] = edit_in(bill_to, "invoiceBillAddress2Edit", 68, "Second address of the customer");
  bill_address_[2] = edit_in(bill_to, "invoiceBillAddress3Edit", 93, "Third address of the customer");

  replicate_ = Place<QToolButton>(page, "replicateInvoiceButton", QRect(243, 50, 26, 28));
  replicate_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  // Focus only by Tab, so clicking it leaves the caret where it was.
  replicate_->setFocusPolicy(Qt::TabFocus);  // a click leaves the caret where it was
  SetHint(replicate_, "Replicate name and addresses of customer to receiver name and addresses");
  connect(replicate_, &QToolButton::clicked, this, &InvoicesPage::Replicate);

  QGroupBox* ship_to = MakeBox(page, "gbShipToInvoice", " Ship to: ", QRect(272, 2, 236, 122));
  ship_to_ = edit_in(ship_to, "invoiceShipToEdit", 18, "Receiver name");
  ship_address_[0] = edit_in(ship_to, "invoiceShipAddress1Edit", 43, "First address of receiver");
  ship_address_[1] = edit_in(ship_to, "invoiceShipAddress2Edit", 68, "Second address of receiver");
  ship_address_[2] = edit_in(ship_to, "invoiceShipAddress3Edit", 93, "Third address of receiver");

  QGroupBox* contact = MakeBox(page, "gbContactInvoice", " Phone, fax and e-mail: ", QRect(4, 126, 504, 48));
  phone_ = MakeEdit(contact, "invoicePhoneEdit", QRect(8, 18, 150, kEditHeight), "Customer phone");
  fax_ = MakeEdit(contact, "invoiceFaxEdit", QRect(164, 18, 150, kEditHeight), "Customer fax");
  email_ = MakeEdit(contact, "invoiceEmailEdit", QRect(320, 18, 176, kEditHeight), "Customer e-mail address");

  // Two columns of captioned fields; captions end where the fields begin.
  constexpr int kTop = 180;
  constexpr int kLeftCaption = 4, kLeftField = 86, kLeftWidth = 154;
  constexpr int kRightCaption = 250, kRightField = 344, kRightWidth = 164;
  constexpr int kCaptionWidth = 78, kRightCaptionWidth = 90;
  // Captions in the right column are wider; the column is chosen by comparing x with
  // kRightCaption.
  auto caption = [page](const char* name, const QString& text, int x, int row) {
    const int width = x == kRightCaption ? kRightCaptionWidth : kCaptionWidth;
    return MakeCaption(page, name, text, QRect(x, kTop + row * kRow + 3, width, 16));
  };
  auto field_rect = [](int x, int row, int width) { return QRect(x, kTop + row * kRow, width, kEditHeight + 2); };

  caption("lInvoiceNumber", "Invoice #:", kLeftCaption, 0);
  number_ = MakeEdit(page, "invoiceNumberEdit", field_rect(kLeftField, 0, 150), "Invoice number");
  caption("lInvoiceType", "Type:", kLeftCaption, 1);
  type_ = MakeCombo(page, "invoiceTypeBox", field_rect(kLeftField, 1, kLeftWidth), "Document type");
  caption("lInvoiceDate", "Date:", kLeftCaption, 2);
  date_ = MakeDatePicker(page, "invoiceDatePicker", field_rect(kLeftField, 2, 120), "Invoice date");

  terms_ = Place<QCheckBox>(page, "termsCheck", field_rect(kLeftCaption, 3, kCaptionWidth), "Terms:");
  terms_->setLayoutDirection(Qt::RightToLeft);  // caption left of the box, ending at the field
  SetHint(terms_, "Payment terms of the invoice");
  term_type_ = MakeCombo(page, "termTypeBox", field_rect(kLeftField, 3, kLeftWidth), "Payment term");
  term_type_->addItems(TermTypes());

  // The label's right edge lines up with the check box's; the net-days box
  // and the payment-type box share one place, and at most one of them shows.
  term_label_ = MakeCaption(page, "lTermNetOrPaid", "Pay later:",
                            QRect(kLeftCaption, kTop + 4 * kRow + 3, kCaptionWidth, 16));
  net_days_ = Place<QSpinBox>(page, "netDaysBox", field_rect(kLeftField, 4, 70));
  // Allows from 0 to 9999 days; a new page starts at 30 until a stored value is shown.
  net_days_->setRange(0, 9999);
  net_days_->setValue(30);
  SetHint(net_days_, "Days until the payment is due");
  SetDisabledLook(net_days_);
  payment_ = MakeCombo(page, "paymentTypeBox", field_rect(kLeftField, 4, kLeftWidth), "Payment type");
  // Shown by the term of the invoice.
  payment_->hide();
  net_days_->hide();
  term_label_->hide();

  ship_date_check_ = Place<QCheckBox>(page, "shipDateCheck", field_rect(kRightCaption, 0, kRightCaptionWidth),
                                      "Ship date: ");
  ship_date_check_->setLayoutDirection(Qt::RightToLeft);
  SetHint(ship_date_check_, "Print the ship date on the invoice");
  ship_date_ = MakeDatePicker(page, "shipDatePicker", field_rect(kRightField, 0, 120), "Ship date");
  caption("lShipping", "Shipping:", kRightCaption, 1);
  shipping_ = MakeEdit(page, "shippingEdit", field_rect(kRightField, 1, 90), "Shipping charge");
  shipping_currency_ =
      Place<QLabel>(page, "lCurrencyShipping", QRect(kRightField + 94, kTop + kRow + 3, 40, 16), "$");
  caption("lOrderNumber", "Order #:", kRightCaption, 2);
  order_number_ = MakeEdit(page, "orderNumberEdit", field_rect(kRightField, 2, kRightWidth), "Order number");
  caption("lSalesPerson", "Sales rep:", kRightCaption, 3);
  sales_person_ = MakeEdit(page, "salesPersonEdit", field_rect(kRightField, 3, kRightWidth), "Sales person");
  caption("lTrackingNo", "Tracking #:", kRightCaption, 4);
  tracking_ = MakeEdit(page, "trackingNoEdit", field_rect(kRightField, 4, kRightWidth), "Tracking number");
  caption("lShippedBy", "Shipped by:", kRightCaption, 5);
  shipped_by_ = MakeCombo(page, "shippedByBox", field_rect(kRightField, 5, kRightWidth), "Shipping method");
  // Under the type and terms, beside the shipping method.
  credit_ = Place<QPushButton>(page, "bnCreditNote", field_rect(kLeftField, 5, kLeftWidth),
                               QString::fromUtf8("&Credit note…"));
  SetHint(credit_, "Make a credit note that corrects the current issued invoice");
  credit_->setEnabled(false);
  connect(credit_, &QPushButton::clicked, this, &InvoicesPage::MakeCreditNote);

  constexpr int kNotesTop = kTop + 6 * kRow + 4;
  QGroupBox* notes = MakeBox(page, "gbNotesInvoice", " Notes: ", QRect(4, kNotesTop, 340, 78));
  notes_ = MakeMemo(notes, "invoiceNotesMemo", QRect(8, 18, 324, 54), "Remarks regarding the invoice");
  get_customer_ =
      Place<QPushButton>(page, "bnGetCustomer", QRect(352, kNotesTop + 10, 156, 26), "&Get customer");
  SetHint(get_customer_, "Copy the customer selected on the Customers tab into the invoice");
  connect(get_customer_, &QPushButton::clicked, this, &InvoicesPage::GetCustomer);
  add_to_customers_ = Place<QPushButton>(page, "bnAddToCustomers", QRect(352, kNotesTop + 44, 156, 26),
                                         "Add to custo&mers list");
  SetHint(add_to_customers_, "Add the invoice's customer to the customers list");
  connect(add_to_customers_, &QPushButton::clicked, this, &InvoicesPage::AddToCustomers);

  // The plain text fields, in the order of InvoiceStore::TextFields().
  const QList<QLineEdit*> texts = {bill_to_,         bill_address_[0], bill_address_[1], bill_address_[2],
                                   ship_to_,         ship_address_[0], ship_address_[1], ship_address_[2],
                                   phone_,           fax_,             email_,           order_number_,
                                   sales_person_,    tracking_};
  const std::vector<const char*>& fields = InvoiceStore::TextFields();
  for (int i = 0; i < texts.size(); ++i) {
    const char* field = fields[size_t(i)];
    const QString name(field);
    // Phone, Fax and OrderNumber allow 50 characters, TrackingNo 100, and every other text field
    // 250.
    texts[i]->setMaxLength(name == "Phone" || name == "Fax" || name == "OrderNumber" ? 50
                           : name == "TrackingNo"                                  ? 100
                                                                                   : 250);
    Bind(texts[i], field);
  }
  Bind(number_, "InvoiceID");
  number_->setMaxLength(25);
  Bind(shipping_, "ShippingValue", Kind::kAmount);
  BindMemo(notes_, "Notes");
  for (QLineEdit* edit : texts) SetDisabledLook(edit);
  SetDisabledLook(number_);
  SetDisabledLook(shipping_);
  SetDisabledLook(notes_);

  // Checked only when the user can reach the field; a disabled or hidden number is left as stored.
  connect(number_, &QLineEdit::editingFinished, this, [this] {
    if (number_->isEnabled() && number_->isVisible()) CheckNumber();
  });
  connect(shipping_, &QLineEdit::editingFinished, this, &InvoicesPage::ShippingLeft);
  connect(type_, &QComboBox::activated, this, [this] { TypeChosen(); });
  connect(terms_, &QCheckBox::clicked, this, [this] { TermsClicked(); });
  connect(term_type_, &QComboBox::activated, this, [this] {
    ApplyTermDisplay();
    EditorsChanged();
  });
  // The ship date can be edited only with the box checked and a stored record current.
  connect(ship_date_check_, &QCheckBox::clicked, this, [this](bool checked) {
    ship_date_->setEnabled(checked && Store() && Store()->CurrentId() >= 1);
    EditorsChanged();
  });
  // Both choosing an item and typing into the editable box count as edits.
  for (QComboBox* box : {type_, term_type_, payment_, shipped_by_}) {
    connect(box, &QComboBox::activated, this, [this] { EditorsChanged(); });
    connect(box->lineEdit(), &QLineEdit::textEdited, this, [this] { EditorsChanged(); });
  }
  connect(net_days_, &QSpinBox::valueChanged, this, [this] { EditorsChanged(); });
  for (DatePicker* picker : {date_, ship_date_}) {
    connect(picker, &DatePicker::dateEdited, this, [this] { EditorsChanged(); });
  }
}

InvoiceStore* InvoicesPage::Invoices() const { return static_cast<InvoiceStore*>(Store()); }

// Builds a PaymentStore only when the database has payments on; otherwise the payments panel gets
// a null store. The year filter remembered in year_ is applied before the store is attached, so
// the first list already honours it.
void InvoicesPage::AttachLists(InvoiceStore* invoices, LineStore* lines, RecordPage* customers,
                               RecordPage* inventory) {
  customers_ = customers;
  lines_->SetInventory(inventory);
  lines_->Attach(lines);
  payment_store_.reset();
  if (invoices && invoices->Database().PaymentsOn()) {
    payment_store_ = std::make_unique<PaymentStore>(invoices->Database());
  }
  payments_->Attach(payment_store_.get(), [this](int64_t id) { return StateOf(id); },
                    invoices ? invoices->Database().PaymentsNote() : QString());
  if (invoices) invoices->SetYear(year_);
  Attach(invoices);
}

void InvoicesPage::SetBoxItems(const QStringList& payment, const QStringList& shipping, const QStringList& types) {
  RefillBox(payment_, payment);
  RefillBox(shipped_by_, shipping);
  RefillBox(type_, types);
}

void InvoicesPage::ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name,
                                         const QString& currency, TaxRules rules, Money default_tax1,
                                         Money default_tax2) {
  shipping_currency_->setText(currency);
  currency_ = currency;
  payments_->SetCurrency(currency);
  lines_->ApplyTaxConfiguration(tax1_name, tax2_name, currency, rules, default_tax1, default_tax2);
}

// The year is remembered even with no open store, so AttachLists can apply it later. An unchanged
// year does nothing. Pending edits must be stored first; if they cannot be, the filter is left as
// it was.
void InvoicesPage::SetYearFilter(std::optional<int> year) {
  year_ = year;
  InvoiceStore* invoices = Invoices();
  if (!invoices || !invoices->IsOpen() || invoices->Year() == year) return;
  if (!PostPending()) return;
  try {
    invoices->SetYear(year);
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void InvoicesPage::SetStoreFilter(const QString& caption) {
  static const QStringList kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month captions select a month, "ALL" selects every month, and "Unpaid" and "Overdue" select by
  // payment state.
  const bool unpaid = caption == QLatin1String("Unpaid");
  for (LinkLabel* label : state_filters_) label->SetActive(label->text() == caption);
  if (!unpaid && caption != QLatin1String("Overdue")) {
    // The month is its index plus 1. "ALL" is not a month name, so indexOf gives -1 and the month
    // is 0.
    Invoices()->SetMonth(int(kMonths.indexOf(caption)) + 1);  // "ALL": 0
    return;
  }
  // Invoices with no state (those that ask for no payment) and paid ones are never listed.
  // "Unpaid" keeps every other state, while "Overdue" keeps only overdue ones.
  std::vector<int64_t> ids;
  for (const auto& [id, status] : AllStates()) {
    if (!status.state || *status.state == PaymentState::kPaid) continue;
    if (unpaid || *status.state == PaymentState::kOverdue) ids.push_back(id);
  }
  Invoices()->SetIdFilter(std::move(ids));
}

QList<FilterLabelSpec> InvoicesPage::PaymentFilterSpecs() {
  return {{"Unpaid", "Show the invoices that are not fully paid"},
          {"Overdue", "Show the invoices past their due date and not fully paid"}};
}

// One sweep over all invoices, with today as the reference date. An empty map when no store is
// open.
std::unordered_map<int64_t, PaymentStatus> InvoicesPage::AllStates() {
  if (!Store() || !Store()->IsOpen()) return {};
  InvoiceFactsReader reader = Store()->Database().Facts();
  return StatusOfAll(reader, AppSettings(), QDate::currentDate());
}

std::optional<PaymentStatus> InvoicesPage::StateOf(int64_t id) {
  // An ID below 1 is a record that is not stored yet, so there is nothing to read.
  if (!Store() || !Store()->IsOpen() || id < 1) return std::nullopt;
  InvoiceFactsReader reader = Store()->Database().Facts();
  return StatusOfInvoice(reader, id, AppSettings(), QDate::currentDate());
}

// Read errors are shown and give an empty list, so the caller sees no overdue invoices.
std::vector<OverdueInvoice> InvoicesPage::Overdue(const QDate& today) {
  if (!Store() || !Store()->IsOpen()) return {};
  try {
    InvoiceFactsReader reader = Store()->Database().Facts();
    return OverdueInvoices(reader, AppSettings(), today);
  } catch (const std::exception& e) {
    ShowError(QString("The overdue invoices could not be read: %1").arg(QString::fromUtf8(e.what())));
    return {};
  }
}

// Always returns two cells, empty when there is no state, so every row has as many cells as the
// grid has columns.
QStringList InvoicesPage::StateCells(const std::optional<PaymentStatus>& status) const {
  if (!status || !status->state) return {QString(), QString()};
  return {PaymentStateText(*status->state), MoneyText(status->owed, currency_)};
}

// One read serves every row. The first cell is the invoice ID; a cell that is not a number parses
// to 0, matches no invoice and gets empty cells.
void InvoicesPage::ExtendRows(std::vector<QStringList>& rows) {
  const std::unordered_map<int64_t, PaymentStatus> states = AllStates();
  for (QStringList& row : rows) {
    const auto found = row.isEmpty() ? states.end() : states.find(row.front().toLongLong());
    row += StateCells(found == states.end() ? std::nullopt : std::optional<PaymentStatus>(found->second));
  }
}

// A read error is shown and the row still gets its two cells, left empty.
void InvoicesPage::ExtendRow(QStringList& row) {
  std::optional<PaymentStatus> status;
  try {
    if (!row.isEmpty()) status = StateOf(row.front().toLongLong());
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  row += StateCells(status);
}

// Columns 3 and 4 are State and Owed. The row is found by its ID text, and one not found (below 1)
// is left alone.
void InvoicesPage::ShowStateInList(int64_t id) {
  const int row = grid_->FindRow(QString::number(id));
  if (row < 1) return;
  QStringList cells = {QString::number(id)};
  ExtendRow(cells);
  grid_->SetCell(3, row, cells.value(1));
  grid_->SetCell(4, row, cells.value(2));
}

// When the invoice is not under the current month or state filter, both filters are cleared and it
// is looked up again. If it is still missing, only the year filter can hide it. The grid is
// refilled in either case.
bool InvoicesPage::SelectInvoice(int64_t id) {
  InvoiceStore* invoices = Invoices();
  if (!invoices || !invoices->IsOpen() || !PostPending()) return false;
  try {
    if (!invoices->Locate(id)) {
      SetActiveFilter("ALL");
      for (LinkLabel* label : state_filters_) label->SetActive(false);
      invoices->SetMonth(0);
      if (!invoices->Locate(id)) {
        FillGrid();
        ShowError("The invoice is not shown under the year chosen in the options.");
        return false;
      }
    }
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

// The lines are stored before the invoice. If they cannot be, their tab is shown so the user sees
// why. When DetailsChangeAllowed refuses, the typed details are dropped by showing the stored
// record again, and the caller goes on as if they were stored.
bool InvoicesPage::PostPending() {
  if (!lines_->PostPending()) {
    sub_tabs_->setCurrentWidget(lines_);
    return false;
  }
  if (!DetailsChangeAllowed()) {
    ShowRecord();  // kept as issued
    return true;
  }
  return RecordPage::PostPending();
}

void InvoicesPage::Save() {
  // A refused change shows the stored record again instead of saving.
  if (!DetailsChangeAllowed()) {
    ShowRecord();
    return;
  }
  RecordPage::Save();
}

void InvoicesPage::Delete() {
  if (!Store() || Store()->CurrentId() < 1) return;
  // An issued invoice is never deleted here; the message points to a credit note instead.
  if (const std::optional<QDate> since = LockedSince()) {
    ShowMessageBox(this, QString(kDeleteIssued).arg(DisplayDate(*since)));
    return;
  }
  RecordPage::Delete();
}

// Gives the issue date only for a stored current record with an issue store, while not inserting
// and whose type is not provisional under the settings. A read error is shown and treated as not
// issued.
std::optional<QDate> InvoicesPage::LockedSince() {
  InvoiceStore* s = Invoices();
  if (!issues_ || !s || !s->IsOpen() || s->CurrentId() < 1 || s->Inserting()) return std::nullopt;
  try {
    if (IsProvisional(s->Text("InvoiceType"), AppSettings())) return std::nullopt;
    return issues_->IssuedOn(s->CurrentId());
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

bool InvoicesPage::ConfirmIssuedChange() {
  // Asks at most once per record: confirmed_id_ keeps the record already confirmed, until
  // AfterShowRecord shows another.
  if (!Store() || Store()->CurrentId() == confirmed_id_) return true;
  const std::optional<QDate> since = LockedSince();
  if (!since) return true;
  // The question defaults to No; only an explicit Yes allows the change.
  if (AskQuestion(this, QString(kChangeIssued).arg(DisplayDate(*since)), QuestionStyle::kWarning, Answer::kNo) !=
      Answer::kYes) {
    return false;
  }
  confirmed_id_ = Store()->CurrentId();
  return true;
}

// Compares the customer name, bill-to addresses, number, type and shipping amount with what is
// stored. Shipping is compared as a parsed amount, and an empty field counts as no amount.
bool InvoicesPage::GuardedFieldsChanged() {
  InvoiceStore* s = Invoices();
  if (!s || !s->IsOpen()) return false;
  const std::pair<QLineEdit*, const char*> texts[] = {
      {bill_to_, "BillTo"},           {bill_address_[0], "BillAddress1"}, {bill_address_[1], "BillAddress2"},
      {bill_address_[2], "BillAddress3"}, {number_, "InvoiceID"}};
  for (const auto& [edit, field] : texts) {
    if (edit->text() != s->Text(field)) return true;
  }
  if (type_->currentText() != s->Text("InvoiceType")) return true;
  const QString shipping = shipping_->text().trimmed();
  const std::optional<Money> typed = shipping.isEmpty() ? std::nullopt : Money::Parse(shipping.toStdString());
  return typed != s->Amount("ShippingValue");
}

void InvoicesPage::MarkIssued(const InvoiceRecord& invoice) {
  if (!issues_) return;
  QString error;
  // Issued today. The credit button is refreshed because the invoice is now locked.
  if (!issues_->MarkIssued(invoice, QDate::currentDate(), &error)) ShowError(error);
  UpdateCreditButton();
}

// Enabled only for an issued invoice whose type is not the credit-note type taken from the Edit40
// setting.
void InvoicesPage::UpdateCreditButton() {
  bool issued = false;
  if (LockedSince()) {
    // A credit note is not corrected by another one.
    issued = Invoices()->Text("InvoiceType") != AppSettings().Value(u"Edit40");
  }
  credit_->setEnabled(issued);
}

void InvoicesPage::MakeCreditNote() {
  // Pending edits are stored first so the dialog offers the stored lines.
  if (!credit_->isEnabled() || !issues_ || !lines_->Lines()) return;
  if (!PostPending()) return;
  InvoiceStore* invoices = Invoices();
  InvoiceRecord invoice;
  std::vector<LineRecord> lines;
  try {
    invoice = invoices->CurrentRecord();
    lines = lines_->Lines()->Records();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  CreditNoteDialog dialog(invoice.number, lines, this);
  if (dialog.exec() != QDialog::Accepted) return;
  int64_t credit_id = 0;
  QString error;
  try {
    // The credit note takes the next printed number, like a new invoice.
    const int64_t number = invoices->NextPrintedNumber(starting_number_);
    if (!issues_->MakeCreditNote(invoice, dialog.Chosen(), number, AppSettings().Value(u"Edit40"),
                                 QDate::currentDate(), &credit_id, &error)) {
      ShowError(error);
      return;
    }
    // Reloads so the new credit note is in the store before it is located.
    invoices->Load(false);
    // Dated today: outside a month or year filter it is not listed.
    if (!invoices->Locate(credit_id)) invoices->Locate(invoice.id);
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // Shows the lines tab after the credit note is made.
  sub_tabs_->setCurrentWidget(lines_);
}

// Stores only the invoice record, not the lines and without the issue guard, because a sub-page is
// about to add to it. Returns false when storing fails, or when the stored record drops out of the
// shown month or year and the current ID changes.
bool InvoicesPage::StoredForLines() {
  if (!Store()) return false;
  const int64_t id = Store()->CurrentId();
  if (!RecordPage::PostPending()) return false;
  if (Store()->CurrentId() != id) {
    // Stored, but outside the month or year shown: its lines wait for it
    // to be chosen again.
    ShowRecord();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Commands

void InvoicesPage::New() {
  if (!Store() || !Store()->IsOpen()) return;
  sub_tabs_->setCurrentWidget(details_);
  RecordPage::New();
  // RecordPage::New first stores the previous record; if that failed, no new record was begun.
  if (!Store()->Inserting()) return;  // the previous invoice could not be stored
  type_->setCurrentIndex(kNewInvoiceType);
  // Applies the Invoice type's terms, as if the user had chosen it.
  TypeChosen();
  ship_date_check_->setChecked(false);
  ship_date_->setEnabled(false);
  bill_to_->setFocus();
}

void InvoicesPage::CreateRecord() {
  InvoiceStore* invoices = Invoices();
  // A new record gets the next printed number and today's date.
  invoices->New(invoices->NextPrintedNumber(starting_number_), QDate::currentDate());
}

void InvoicesPage::TypeChosen() {
  const int index = type_->currentIndex();
  // An index outside the table (a typed type) leaves the terms as they are.
  if (index >= 0 && index < int(std::size(kTypeTerms))) {
    const TypeTerms& terms = kTypeTerms[index];
    // Blocked so that setting the boxes fires no handlers; TermsClicked then applies the display
    // and marks the edit once.
    const QSignalBlocker block_terms(terms_);
    const QSignalBlocker block_term(term_type_);
    terms_->setChecked(terms.terms);
    if (terms.terms) term_type_->setCurrentIndex(terms.term);
  }
  TermsClicked();
}

void InvoicesPage::TermsClicked() {
  // Term editing needs terms checked and a stored record.
  term_type_->setEnabled(terms_->isChecked() && Store() && Store()->CurrentId() >= 1);
  ApplyTermDisplay();
  EditorsChanged();
}

void InvoicesPage::ApplyTermDisplay() {
  // When the term box is disabled, the label and both detail boxes stay hidden for every term.
  const bool shown = term_type_->isEnabled();
  // A term typed in, not among the three, gives -1 and reaches the default case.
  switch (TermTypes().indexOf(term_type_->currentText())) {
    case kDueOnReceipt:
      term_label_->hide();
      net_days_->hide();
      payment_->hide();
      break;
    case kPaid:
      term_label_->setText("Paid by:");
      term_label_->setVisible(shown);
      net_days_->hide();
      payment_->setVisible(shown);
      break;
    case kPayLater:
      term_label_->setText("Pay later:");
      term_label_->setVisible(shown);
      net_days_->setVisible(shown);
      payment_->hide();
      break;
    default:  // a term of its own: left as it is
      break;
  }
}

// A readable number is kept. A number made only of digits that cannot be read, for example 20
// digits, is refused and keeps focus, and false is returned. An empty or non-numeric text, for
// example "A12", is replaced with the next printed number and true is returned, so saving goes on.
bool InvoicesPage::CheckNumber() {
  const QString text = number_->text().trimmed();
  if (ReadInvoiceNumber(text.toStdString())) return true;
  const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= u'0' && c <= u'9';
  });
  if (digits) {
    ShowError(kNumberTooLong);
    number_->setFocus();
    return false;
  }
  try {
    number_->setText(QString::number(Invoices()->NextPrintedNumber(starting_number_)));
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  EditorsChanged();
  number_->setFocus();
  ShowError(kNumberRepaired);
  return true;
}

void InvoicesPage::ShippingLeft() {
  // Only an enabled, empty shipping field becomes 0.00; typed text is left alone.
  if (!shipping_->isEnabled() || !shipping_->text().trimmed().isEmpty()) return;
  shipping_->setText("0.00");
  EditorsChanged();
}

// An untouched number is not checked again.
bool InvoicesPage::CheckRecord() { return !number_->isModified() || CheckNumber(); }

void InvoicesPage::WriteRecord() {
  InvoiceStore* s = Invoices();
  s->SetText("InvoiceType", type_->currentText());
  s->SetBool("AllowTerms", terms_->isChecked());
  s->SetText("TermType", term_type_->currentText());
  // TermNetOrPaid holds the payment type for Paid and the day count for Pay later. For Due on
  // receipt or a typed term, the stored value is left as it is.
  switch (TermTypes().indexOf(term_type_->currentText())) {
    case kPaid: s->SetText("TermNetOrPaid", payment_->currentText()); break;
    case kPayLater: s->SetText("TermNetOrPaid", QString::number(net_days_->value())); break;
    default: break;
  }
  s->SetDate("InvoiceDate", date_->Date());
  s->SetBool("AllowShipDate", ship_date_check_->isChecked());
  s->SetDate("InvoiceShipDate", ship_date_->Date());
  s->SetText("ShippedBy", shipped_by_->currentText());
}

void InvoicesPage::AfterShowRecord() {
  InvoiceStore* s = Invoices();
  const bool open = s && s->IsOpen();
  {
    // Blocked so that showing stored values does not count as an edit.
    const QSignalBlocker b1(type_), b2(term_type_), b3(payment_), b4(shipped_by_), b5(net_days_), b6(terms_),
        b7(ship_date_check_);
    // TermNetOrPaid holds either days or a payment type. A number sets the day box; the payment
    // box shows the text either way, for example "30", but is hidden unless the term is Paid.
    const QString term_net = open ? s->Text("TermNetOrPaid") : QString();
    bool is_days = false;
    const int days = term_net.toInt(&is_days);
    if (is_days) net_days_->setValue(days);
    ShowInBox(payment_, term_net);
    ShowInBox(type_, open ? s->Text("InvoiceType") : QString());
    ShowInBox(term_type_, open ? s->Text("TermType") : QString());
    ShowInBox(shipped_by_, open ? s->Text("ShippedBy") : QString());
    terms_->setChecked(open && s->Bool("AllowTerms"));
    ship_date_check_->setChecked(open && s->Bool("AllowShipDate"));
    date_->SetDate(open ? s->Date("InvoiceDate") : QDate());
    ship_date_->SetDate(open ? s->Date("InvoiceShipDate") : QDate());
  }
  // Cleared so that CheckRecord does not check the number shown just now.
  number_->setModified(false);
  if (!open || s->CurrentId() != confirmed_id_) confirmed_id_ = 0;
  ApplyDetailEnabling();
  ApplyTermDisplay();
  UpdateCreditButton();
  lines_->ShowInvoice(open ? s->CurrentId() : 0);
  const int64_t shown = open ? s->CurrentId() : 0;
  payments_->ShowInvoice(shown);
  // The lines of the invoice left may have changed what it owes.
  if (state_row_id_ != 0 && state_row_id_ != shown) ShowStateInList(state_row_id_);
  state_row_id_ = shown;
}

void InvoicesPage::ApplyDetailEnabling() {
  const bool editable = Store() && Store()->CurrentId() >= 1;
  term_type_->setEnabled(editable && terms_->isChecked());
  ship_date_->setEnabled(editable && ship_date_check_->isChecked());
  UpdateCustomerButton();
}

void InvoicesPage::UpdateCustomerButton() {
  const bool editable = Store() && Store()->CurrentId() >= 1;
  // Any nonzero customer ID counts as a chosen customer.
  const bool customer = customers_ && customers_->Store() && customers_->Store()->CurrentId() != 0;
  get_customer_->setEnabled(editable && customer);
}

void InvoicesPage::showEvent(QShowEvent* event) {
  RecordPage::showEvent(event);
  // The current customer and item may have changed on their tabs.
  UpdateCustomerButton();
  lines_->UpdateInventoryButtons();
}

void InvoicesPage::GetCustomer() {
  UpdateCustomerButton();
  // Checked again because the customer may have changed since the button was last updated.
  if (!get_customer_->isEnabled()) return;
  if (!customers_->PostPending()) return;  // the customer as typed on its tab
  ListStore* customers = customers_->Store();
  const std::pair<const char*, QLineEdit*> copies[] = {
      {"BillTo", bill_to_},         {"BillAddress1", bill_address_[0]}, {"BillAddress2", bill_address_[1]},
      {"BillAddress3", bill_address_[2]}, {"ShipAddress1", ship_address_[0]}, {"ShipAddress2", ship_address_[1]},
      {"ShipAddress3", ship_address_[2]}, {"ShipTo", ship_to_},         {"Phone", phone_},
      {"Fax", fax_},                {"Email", email_}};
  // Copies eleven customer fields into the matching invoice edits.
  for (const auto& [field, edit] : copies) edit->setText(customers->Text(field));
  EditorsChanged();
}

void InvoicesPage::Replicate() {
  if (!replicate_->isEnabled()) return;
  // Copies the bill-to name and its three addresses onto the ship-to fields.
  ship_to_->setText(bill_to_->text());
  for (int i = 0; i < 3; ++i) ship_address_[i]->setText(bill_address_[i]->text());
  EditorsChanged();
}

void InvoicesPage::AddToCustomers() {
  if (!add_to_customers_->isEnabled() || !customers_ || !customers_->Store()) return;
  auto* customers = static_cast<CustomerStore*>(customers_->Store());
  try {
    // A duplicate is a customer with the same name and first two addresses; it is added only after
    // an explicit Yes.
    if (customers->HasCustomer(bill_to_->text(), bill_address_[0]->text(), bill_address_[1]->text()) &&
        AskQuestion(this, kDuplicateCustomer, QuestionStyle::kWarning) != Answer::kYes) {
      return;
    }
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  const std::pair<const char*, QString> copies[] = {
      {"BillTo", bill_to_->text()},
      {"BillAddress1", bill_address_[0]->text()},
      {"BillAddress2", bill_address_[1]->text()},
      {"BillAddress3", bill_address_[2]->text()},
      {"ShipAddress1", ship_address_[0]->text()},
      {"ShipAddress2", ship_address_[1]->text()},
      {"ShipAddress3", ship_address_[2]->text()},
      {"ShipTo", ship_to_->text()},
      {"Phone", phone_->text()},
      {"Fax", fax_->text()},
      {"Email", email_->text()}};
  // The new customer record is filled with the eleven invoice fields copied above.
  customers_->AddRecord(
      [&] {
        customers->New();
        for (const auto& [field, text] : copies) customers->SetText(field, text);
      },
      true);
  UpdateCustomerButton();
}

void InvoicesPage::Print() {
  if (!print_->isEnabled() || !Store() || !lines_->Lines()) return;
  // The ID is taken before posting, so a record that drops out of the month or year filter on
  // saving can be told apart.
  const int64_t id = Store()->CurrentId();
  // What prints is what is stored: the typed invoice and line go first.
  if (!PostPending()) return;
  if (Store()->CurrentId() != id) {
    ShowMessageBox(this, "The invoice was saved but is not shown under the month or year chosen; choose it "
                         "again to print it.");
    return;
  }
  InvoiceRecord invoice;
  std::vector<LineRecord> lines;
  std::optional<PrintedPayments> payments;
  try {
    invoice = Invoices()->CurrentRecord();
    lines = lines_->Lines()->Records();
    InvoiceFactsReader reader = Store()->Database().Facts();
    // Payments come from the stored facts as of today, and are empty when there is nothing to
    // print below the total.
    payments = PaymentsToPrint(reader, id, AppSettings(), QDate::currentDate());
  } catch (const std::exception& e) {
    ShowMessageBox(this, QString("The invoice could not be read for printing: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  PrepareReportPrinter(printer);
  InvoiceReport report = LayOutInvoice(invoice, lines, AppSettings(), QDate::currentDate(), payments);
  try {
    if (issues_) {
      // An invoice corrected by a credit note also prints a line naming that note. A read error
      // there is shown, but printing goes on.
      if (const std::optional<InvoiceRecord> corrected = issues_->CorrectedBy(invoice.id)) {
        AddCorrectionLine(report, *corrected);
      }
    }
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  InvoicePreview preview(&printer, std::move(report), PdfFileName(invoice), pdf_folder_, this);
  // Printed or saved: the invoice has gone out.
  connect(&preview, &InvoicePreview::pdfSaved, this, [this, invoice] { MarkIssued(invoice); });
  if (preview.exec() == QDialog::Accepted) MarkIssued(invoice);
}

// ---------------------------------------------------------------------------

QWidget* InvoicesPage::FirstEditor() const { return bill_to_; }

QList<QWidget*> InvoicesPage::EditableControls() const {
  // Editors the record page enables and disables. credit_ is not among them; UpdateCreditButton
  // alone controls it.
  return {bill_to_,         bill_address_[0], bill_address_[1], bill_address_[2], replicate_,
          ship_to_,         ship_address_[0], ship_address_[1], ship_address_[2], phone_,
          fax_,             email_,           number_,          type_,            date_,
          terms_,           term_type_,       net_days_,        payment_,         ship_date_check_,
          ship_date_,       shipping_,        order_number_,    sales_person_,    tracking_,
          shipped_by_,      notes_,           add_to_customers_, get_customer_,   print_};
}

QList<QWidget*> InvoicesPage::TabChain() const {
  // Tab order: the state filters first, then the grid, the sub-tabs and the detail fields in
  // screen order. print_ is left out of it.
  QList<QWidget*> chain(state_filters_.begin(), state_filters_.end());
  chain += {grid_,        sub_tabs_,        bill_to_,         bill_address_[0], bill_address_[1], bill_address_[2],
          replicate_,   ship_to_,         ship_address_[0], ship_address_[1], ship_address_[2], phone_,
          fax_,         email_,           number_,          type_,            date_,            terms_,
          term_type_,   net_days_,        payment_,         credit_,          ship_date_check_, ship_date_,
          shipping_,    order_number_,    sales_person_,    tracking_,        shipped_by_,      notes_,
          get_customer_, add_to_customers_};
  return chain;
}

QList<QLineEdit*> InvoicesPage::NumericEditors() const {
  // The numeric editors of the lines and payments sub-pages are included with this page's own two.
  QList<QLineEdit*> editors = {shipping_, number_};
  editors += lines_->NumericEditors();
  editors += payments_->NumericEditors();
  return editors;
}

}  // namespace brellum
