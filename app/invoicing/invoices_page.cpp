#include "app/invoicing/invoices_page.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"

namespace brellum {
namespace {

constexpr int kGridWidth = 238;
constexpr int kEditHeight = 22;
constexpr int kRow = 26;  // row pitch of the detail fields

QDateEdit* MakeDatePicker(QWidget* parent, const char* name, const QRect& geometry) {
  auto* picker = Place<QDateEdit>(parent, name, geometry);
  picker->setCalendarPopup(true);
  picker->setDisplayFormat("dd-MMM-yyyy");
  picker->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  picker->setDate(QDate::currentDate());
  return picker;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QRect& geometry) {
  auto* combo = Place<QComboBox>(parent, name, geometry);
  // A stored value that is not among the items still shows as the box's text.
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

}  // namespace

const QStringList& InvoicesPage::TermTypes() {
  static const QStringList kTerms = {"Due On Receipt", "Paid", "Pay Later"};
  return kTerms;
}

InvoicesPage::InvoicesPage(QWidget* parent) : ListPage("tsInvoicesPage", parent) {
  AddCommandButtons({"bnNewInvoice", "Create a new invoice", "bnSaveInvoice", "Save current invoice to database",
                     "bnDeleteInvoice", "Delete current invoice"});
  bnNewInvoice = NewButton();
  bnSaveInvoice = SaveButton();
  bnDeleteInvoice = DeleteButton();
  bnPrintInvoice = AddButton("bnPrintInvoice", "&Print", "Print current invoice");

  grInvoices = new ListGrid(this);
  grInvoices->setObjectName("grInvoices");
  SetHint(grInvoices, "List of invoices");
  grInvoices->SetHeaders({"ID", "Date", "Customers"});
  grInvoices->SetColWidths({40, 67, 116});
  grInvoices->SetColAlignments({Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft});

  pcInvoice = new QTabWidget(this);
  pcInvoice->setObjectName("pcInvoice");
  tsDetails = new QWidget;
  tsDetails->setObjectName("tsDetails");
  tsInvoiceItems = new QWidget;
  tsInvoiceItems->setObjectName("tsInvoiceItems");
  pcInvoice->addTab(tsDetails, "De&tails");
  pcInvoice->addTab(tsInvoiceItems, "Invo&ice items");
  BuildDetails();
  BuildItems();

  SetContent(grInvoices, pcInvoice, kGridWidth);
}

void InvoicesPage::BuildDetails() {
  QWidget* page = tsDetails;
  auto edit_in = [](QGroupBox* box, const char* name, int top, const QString& hint = {}) {
    return MakeEdit(box, name, QRect(8, top, box->width() - 16, kEditHeight), hint);
  };

  QGroupBox* bill_to = MakeBox(page, "gbBillToInvoice", " Bill to: ", QRect(4, 2, 236, 122));
  DBEdit17 = edit_in(bill_to, "DBEdit17", 18, "Customer name. This field is required");
  DBEdit18 = edit_in(bill_to, "DBEdit18", 43, "First address of the customer");
  DBEdit19 = edit_in(bill_to, "DBEdit19", 68, "Second address of the customer");
  DBEdit20 = edit_in(bill_to, "DBEdit20", 93, "Third address of the customer");

  bnDuplicateCustomerInvoice =
      Place<QToolButton>(page, "bnDuplicateCustomerInvoice", QRect(243, 50, 26, 28));
  bnDuplicateCustomerInvoice->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  SetHint(bnDuplicateCustomerInvoice,
          "Replicate name and addresses of customer to receiver name and addresses");

  QGroupBox* ship_to = MakeBox(page, "gbShipToInvoice", " Ship to: ", QRect(272, 2, 236, 122));
  DBEdit21 = edit_in(ship_to, "DBEdit21", 18, "Receiver name");
  DBEdit22 = edit_in(ship_to, "DBEdit22", 43, "First address of receiver");
  DBEdit23 = edit_in(ship_to, "DBEdit23", 68, "Second address of receiver");
  DBEdit24 = edit_in(ship_to, "DBEdit24", 93, "Third address of receiver");

  QGroupBox* contact =
      MakeBox(page, "gbContactInvoice", " Phone, fax and e-mail: ", QRect(4, 126, 504, 48));
  DBEdit25 = MakeEdit(contact, "DBEdit25", QRect(8, 18, 150, kEditHeight), "Customer phone");
  DBEdit26 = MakeEdit(contact, "DBEdit26", QRect(164, 18, 150, kEditHeight), "Customer fax");
  DBEdit27 = MakeEdit(contact, "DBEdit27", QRect(320, 18, 176, kEditHeight),
                      "Customer e-mail address");

  // Two columns of captioned fields; captions end where the fields begin.
  constexpr int kTop = 180;
  constexpr int kLeftCaption = 4, kLeftField = 86, kLeftWidth = 154;
  constexpr int kRightCaption = 250, kRightField = 344, kRightWidth = 164;
  constexpr int kCaptionWidth = 78, kRightCaptionWidth = 90;
  auto caption = [page](const char* name, const QString& text, int x, int row) {
    const int width = x == kRightCaption ? kRightCaptionWidth : kCaptionWidth;
    return MakeCaption(page, name, text, QRect(x, kTop + row * kRow + 3, width, 16));
  };
  auto field_rect = [](int x, int row, int width) {
    return QRect(x, kTop + row * kRow, width, kEditHeight + 2);
  };

  caption("lInvoiceNumber", "Invoice #:", kLeftCaption, 0);
  DBEdit37 = MakeEdit(page, "DBEdit37", field_rect(kLeftField, 0, 90), "Invoice number");
  caption("lInvoiceType", "Type:", kLeftCaption, 1);
  dbcInvType = MakeCombo(page, "dbcInvType", field_rect(kLeftField, 1, kLeftWidth));
  SetHint(dbcInvType, "Document type");
  caption("lInvoiceDate", "Date:", kLeftCaption, 2);
  DBDateEdit1 = MakeDatePicker(page, "DBDateEdit1", field_rect(kLeftField, 2, 120));
  SetHint(DBDateEdit1, "Invoice date");

  ckTerms = Place<QCheckBox>(page, "ckTerms", field_rect(kLeftCaption, 3, kCaptionWidth), "Terms:");
  ckTerms->setLayoutDirection(Qt::RightToLeft);  // caption left of the box, ending at the field
  SetHint(ckTerms, "Payment terms of the invoice");
  dbcTermType = Place<QComboBox>(page, "dbcTermType", field_rect(kLeftField, 3, kLeftWidth));
  dbcTermType->addItems(TermTypes());
  SetHint(dbcTermType, "Payment term");

  // The label's right edge lines up with the check box's; the net-days box and
  // the payment-type box share one place, and at most one of them shows.
  lTermNetOrPaid = MakeCaption(page, "lTermNetOrPaid", "Pay later:",
                               QRect(kLeftCaption, kTop + 4 * kRow + 3, kCaptionWidth, 16));
  SpinEdit1 = Place<QSpinBox>(page, "SpinEdit1", field_rect(kLeftField, 4, 70));
  SpinEdit1->setRange(0, 9999);
  SetHint(SpinEdit1, "Days until the payment is due");
  ComboBox1 = MakeCombo(page, "ComboBox1", field_rect(kLeftField + 30, 4, kLeftWidth));
  SetHint(ComboBox1, "Payment type");
  ComboBox1->hide();

  ckShipDate = Place<QCheckBox>(page, "ckShipDate", field_rect(kRightCaption, 0, kRightCaptionWidth),
                                "Ship date: ");
  ckShipDate->setLayoutDirection(Qt::RightToLeft);
  SetHint(ckShipDate, "Print the ship date on the invoice");
  DBDateEdit2 = MakeDatePicker(page, "DBDateEdit2", field_rect(kRightField, 0, 120));
  DBDateEdit2->setEnabled(false);
  SetHint(DBDateEdit2, "Ship date");
  caption("lShipping", "Shipping:", kRightCaption, 1);
  DBEdit30 = MakeEdit(page, "DBEdit30", field_rect(kRightField, 1, 90), "Shipping charge");
  lCurrencyShipping = Place<QLabel>(page, "lCurrencyShipping",
                                    QRect(kRightField + 94, kTop + kRow + 3, 40, 16), "$");
  caption("lOrderNumber", "Order #:", kRightCaption, 2);
  DBEdit28 = MakeEdit(page, "DBEdit28", field_rect(kRightField, 2, kRightWidth), "Order number");
  caption("lSalesPerson", "Sales rep:", kRightCaption, 3);
  DBEdit29 = MakeEdit(page, "DBEdit29", field_rect(kRightField, 3, kRightWidth), "Sales person");
  caption("lTrackingNo", "Tracking #:", kRightCaption, 4);
  DBEdit38 = MakeEdit(page, "DBEdit38", field_rect(kRightField, 4, kRightWidth), "Tracking number");
  caption("lShippedBy", "Shipped by:", kRightCaption, 5);
  ComboBox2 = MakeCombo(page, "ComboBox2", field_rect(kRightField, 5, kRightWidth));
  SetHint(ComboBox2, "Shipping method");

  constexpr int kNotesTop = kTop + 6 * kRow + 4;
  QGroupBox* notes = MakeBox(page, "gbNotesInvoice", " Notes: ", QRect(4, kNotesTop, 340, 78));
  DBMemo3 = MakeMemo(notes, "DBMemo3", QRect(8, 18, 324, 54), "Remarks regarding the invoice");
  bnGetCustomer = Place<QPushButton>(page, "bnGetCustomer", QRect(352, kNotesTop + 10, 156, 26),
                                     "&Get customer");
  SetHint(bnGetCustomer, "Copy the customer selected on the Customers tab into the invoice");
  bnAddToCustomers = Place<QPushButton>(page, "bnAddToCustomers",
                                        QRect(352, kNotesTop + 44, 156, 26), "Add to custo&mers list");
  SetHint(bnAddToCustomers, "Add the invoice's customer to the customers list");
}

void InvoicesPage::BuildItems() {
  QWidget* page = tsInvoiceItems;
  grInvoiceGoods = Place<ListGrid>(page, "grInvoiceGoods", QRect(4, 4, 504, 190));
  SetHint(grInvoiceGoods, "List of items inside current invoice");
  grInvoiceGoods->SetHeaders({"ID", "Description", "Quantity", "Price", "GST (%)", "PST (%)", "Vendor"});
  grInvoiceGoods->SetColWidths({34, 141, 64, 56, 56, 52, 96});
  grInvoiceGoods->SetColAlignments({Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight,
                                    Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft});

  constexpr int kCaptionLeft = 4, kCaptionWidth = 80, kEditLeft = 88;
  auto caption = [page](const char* name, const QString& text, int top) {
    return MakeCaption(page, name, text, QRect(kCaptionLeft, top, kCaptionWidth, 16));
  };
  lDescriptionLine = caption("lDescriptionLine", " Description: ", 209);
  DBEdit31 = MakeEdit(page, "DBEdit31", QRect(kEditLeft, 204, 256, kEditHeight),
                      "Item description. This field is required");
  lQuantityLine = caption("lQuantityLine", " Quantity: ", 233);
  DBEdit36 = MakeEdit(page, "DBEdit36", QRect(kEditLeft, 228, 80, kEditHeight), "Item quantity");
  lPriceLine = caption("lPriceLine", " Price: ", 257);
  DBEdit32 = MakeEdit(page, "DBEdit32", QRect(kEditLeft, 252, 80, kEditHeight), "Item price");
  lCurrencyLine = Place<QLabel>(page, "lCurrencyLine", QRect(kEditLeft + 84, 257, 40, 16), "$");
  lTax1Line = caption("lTax1Line", " GST: ", 281);
  DBEdit33 = MakeEdit(page, "DBEdit33", QRect(kEditLeft, 276, 60, kEditHeight), "Item first tax");
  lPercent1Line = Place<QLabel>(page, "lPercent1Line", QRect(kEditLeft + 62, 281, 24, 16), " % ");
  lTax2Line = caption("lTax2Line", " PST: ", 305);
  DBEdit34 = MakeEdit(page, "DBEdit34", QRect(kEditLeft, 300, 60, kEditHeight), "Item second tax");
  lPercent2Line = Place<QLabel>(page, "lPercent2Line", QRect(kEditLeft + 62, 305, 24, 16), " % ");
  lVendorLine = caption("lVendorLine", " Vendor: ", 328);
  DBEdit35 = MakeEdit(page, "DBEdit35", QRect(kEditLeft, 325, 256, kEditHeight), "Item vendor");

  constexpr int kButtonsLeft = 356, kButtonsWidth = 152, kSmallButton = 48;
  bnNewInvoiceGoods = Place<QPushButton>(page, "bnNewInvoiceGoods",
                                         QRect(kButtonsLeft, 204, kSmallButton, 25), "&New");
  SetHint(bnNewInvoiceGoods, "Add a new item to the invoice");
  bnSaveInvoiceGoods = Place<QPushButton>(
      page, "bnSaveInvoiceGoods", QRect(kButtonsLeft + kSmallButton + 4, 204, kSmallButton, 25), "Sav&e");
  SetHint(bnSaveInvoiceGoods, "Save the current invoice item");
  bnDeleteInvoiceGoods = Place<QPushButton>(
      page, "bnDeleteInvoiceGoods",
      QRect(kButtonsLeft + 2 * (kSmallButton + 4), 204, kSmallButton, 25), "De&lete");
  SetHint(bnDeleteInvoiceGoods, "Delete the current invoice item");
  bnGetInventory = Place<QPushButton>(page, "bnGetInventory", QRect(kButtonsLeft, 233, kButtonsWidth, 25),
                                      "&Get inventory");
  SetHint(bnGetInventory, "Add the item selected on the Inventory tab to the invoice");
  bnAddToGoods = Place<QPushButton>(page, "bnAddToGoods", QRect(kButtonsLeft, 262, kButtonsWidth, 38),
                                    "Add to \ninvento&ry list");
  SetHint(bnAddToGoods, "Add the current invoice item to the inventory");

  gbInvoiceTotal = MakeBox(page, "gbInvoiceTotal", " Invoice total ", QRect(kButtonsLeft, 306, 152, 50));
  lInvoiceTotal = Place<QLabel>(gbInvoiceTotal, "lInvoiceTotal", QRect(8, 20, 136, 22), "$0.00");
  QFont total_font = lInvoiceTotal->font();
  total_font.setBold(true);
  total_font.setPointSize(total_font.pointSize() + 2);
  lInvoiceTotal->setFont(total_font);
  lInvoiceTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void InvoicesPage::SetTaxLevels(int levels) {
  levels = qBound(0, levels, 2);
  for (QWidget* w : {static_cast<QWidget*>(lTax1Line), static_cast<QWidget*>(DBEdit33),
                     static_cast<QWidget*>(lPercent1Line)}) {
    w->setVisible(levels >= 1);
  }
  for (QWidget* w : {static_cast<QWidget*>(lTax2Line), static_cast<QWidget*>(DBEdit34),
                     static_cast<QWidget*>(lPercent2Line)}) {
    w->setVisible(levels == 2);
  }
  static constexpr int kVendorCaption[] = {281, 304, 328};
  static constexpr int kVendorEdit[] = {274, 299, 325};
  lVendorLine->move(lVendorLine->x(), kVendorCaption[levels]);
  DBEdit35->move(DBEdit35->x(), kVendorEdit[levels]);
}

QList<QLineEdit*> InvoicesPage::DetailEditors() const {
  return {DBEdit17, DBEdit18, DBEdit19, DBEdit20, DBEdit21, DBEdit22, DBEdit23, DBEdit24,
          DBEdit25, DBEdit26, DBEdit27, DBEdit37, DBEdit28, DBEdit29, DBEdit30, DBEdit38};
}

QList<QLineEdit*> InvoicesPage::LineEditors() const {
  return {DBEdit31, DBEdit36, DBEdit32, DBEdit33, DBEdit34, DBEdit35};
}

}  // namespace brellum
