/*
 * Builds the invoice items sub-page: a grid of the current invoice's lines, an editor for
 * description, quantity, price, two rates and vendor, small New, Save and Delete buttons, buttons
 * that copy an item from or to the inventory page, and a bold invoice total. ShowInvoice points
 * the LineStore at one invoice and reloads it; ApplyTaxConfiguration changes the captions, the
 * visible tax rows, the grid columns and the rules used to check and total the lines. The
 * overridden New, Save, Delete and PostPending first call ConfirmChange. New and Get inventory
 * also call EnsureInvoiceStored before passing on to RecordPage. A refused change shows the stored
 * record again. The total is refreshed after each record is shown, except while a line is being
 * edited.
 */
#include "app/invoicing/invoice_lines_page.h"

#include <exception>

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/data/invoice_store.h"
#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

constexpr int kEditHeight = 22;
// Captions end at 4 + 80 = 84 and the edits start 4 pixels later.
constexpr int kCaptionLeft = 4, kCaptionWidth = 80, kEditLeft = 88;
// Shown by CheckRecord when LineAmountsOf rejects the amounts.
constexpr char kLineTooLarge[] =
    "Not a valid amount - price x quantity must have at most 10 digits before the decimal point!";
// Shown by AddToInventory when the inventory already holds an item with the same description and
// price; \r\n splits it into two lines.
constexpr char kDuplicateItem[] =
    "Item with this description and price already in database.\r\nAre you sure you want add duplicate?";

}  // namespace

// All widgets, the command buttons included, are placed at fixed rectangles on the page itself;
// SetContent is not used.
InvoiceLinesPage::InvoiceLinesPage(QWidget* parent) : RecordPage("tsInvoiceItems", Bare{}, parent) {
  grid_ = Place<ListGrid>(this, "grInvoiceGoods", QRect(4, 4, 504, 190));
  SetHint(grid_, "List of items inside current invoice");
  grid_->SetHeaders({"ID", "Description", "Quantity", "Price", "GST (%)", "PST (%)", "Vendor"});
  // Seven widths for seven headers; ApplyTaxConfiguration rebuilds both lists when tax rows
  // change.
  grid_->SetColWidths({34, 141, 64, 56, 56, 52, 96});
  SetGrid(grid_);

  auto caption = [this](const char* name, const QString& text, int top) {
    return MakeCaption(this, name, text, QRect(kCaptionLeft, top, kCaptionWidth, 16));
  };
  caption("lDescriptionLine", " Description: ", 209);
  description_ = MakeEdit(this, "lineDescriptionEdit", QRect(kEditLeft, 204, 256, kEditHeight),
                          "Item description. This field is required");
  description_->setMaxLength(250);
  caption("lQuantityLine", " Quantity: ", 233);
  quantity_ = MakeEdit(this, "lineQuantityEdit", QRect(kEditLeft, 228, 80, kEditHeight), "Item quantity");
  caption("lPriceLine", " Price: ", 257);
  price_ = MakeEdit(this, "linePriceEdit", QRect(kEditLeft, 252, 80, kEditHeight), "Item price");
  // 88 + 84 = 172, just past the 80-wide price edit.
  currency_ = Place<QLabel>(this, "lCurrencyLine", QRect(kEditLeft + 84, 257, 40, 16), "$");
  tax1_caption_ = caption("lTax1Line", " GST: ", 281);
  tax1_ = MakeEdit(this, "lineTax1Edit", QRect(kEditLeft, 276, 60, kEditHeight), "Item first tax");
  percent1_ = Place<QLabel>(this, "lPercent1Line", QRect(kEditLeft + 62, 281, 24, 16), " % ");
  tax2_caption_ = caption("lTax2Line", " PST: ", 305);
  tax2_ = MakeEdit(this, "lineTax2Edit", QRect(kEditLeft, 300, 60, kEditHeight), "Item second tax");
  percent2_ = Place<QLabel>(this, "lPercent2Line", QRect(kEditLeft + 62, 305, 24, 16), " % ");
  vendor_caption_ = caption("lVendorLine", " Vendor: ", 328);
  vendor_ = MakeEdit(this, "lineVendorEdit", QRect(kEditLeft, 325, 256, kEditHeight), "Item vendor");
  vendor_->setMaxLength(250);

  Bind(description_, "Description");
  Bind(quantity_, "Quantity", Kind::kQuantity);
  Bind(price_, "Price", Kind::kAmount);
  Bind(tax1_, "Tax1", Kind::kRate);
  Bind(tax2_, "Tax2", Kind::kRate);
  Bind(vendor_, "Vendor");
  for (QLineEdit* edit : {quantity_, tax1_, tax2_}) CheckOnLeave(edit);
  for (QLineEdit* edit : {description_, quantity_, price_, tax1_, tax2_, vendor_}) SetDisabledLook(edit);

  // This form of the call also takes the button captions with their & mnemonics.
  AddCommandButtons({"bnNewInvoiceGoods", "Add a new item to the invoice", "bnSaveInvoiceGoods",
                     "Save the current invoice item", "bnDeleteInvoiceGoods", "Delete the current invoice item"},
                    "&New", "Sav&e", "De&lete");
  // Three 48-wide buttons with two 4-pixel gaps fill 152 pixels: New at 356, Save at 408, Delete
  // at 460, ending at 508, the grid's right edge (4 + 504).
  constexpr int kButtonsLeft = 356, kButtonsWidth = 152, kSmallButton = 48;
  NewButton()->setFixedSize(kSmallButton, 25);
  NewButton()->move(kButtonsLeft, 204);
  SaveButton()->setFixedSize(kSmallButton, 25);
  SaveButton()->move(kButtonsLeft + kSmallButton + 4, 204);
  DeleteButton()->setFixedSize(kSmallButton, 25);
  DeleteButton()->move(kButtonsLeft + 2 * (kSmallButton + 4), 204);
  // Sits under the row of small buttons and spans its full 152-pixel width.
  get_inventory_ = Place<QPushButton>(this, "bnGetInventory", QRect(kButtonsLeft, 233, kButtonsWidth, 25),
                                      "&Get inventory");
  SetHint(get_inventory_, "Add the item selected on the Inventory tab to the invoice");
  connect(get_inventory_, &QPushButton::clicked, this, &InvoiceLinesPage::GetInventory);
  add_to_inventory_ = Place<QPushButton>(this, "bnAddToGoods", QRect(kButtonsLeft, 262, kButtonsWidth, 38),
                                         "Add to \ninvento&ry list");
  SetHint(add_to_inventory_, "Add the current invoice item to the inventory");
  connect(add_to_inventory_, &QPushButton::clicked, this, &InvoiceLinesPage::AddToInventory);

  total_box_ = MakeBox(this, "gbInvoiceTotal", " Invoice total ", QRect(kButtonsLeft, 306, 152, 50));
  // Shows $0.00 until UpdateTotal first writes it.
  total_ = Place<QLabel>(total_box_, "lInvoiceTotal", QRect(8, 20, 136, 22), "$0.00");
  QFont total_font = total_->font();
  total_font.setBold(true);
  // Two points larger than the label's default font.
  total_font.setPointSize(total_font.pointSize() + 2);
  total_->setFont(total_font);
  total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Tab follows the screen: the grid, the editors, then the buttons.
  const QList<QWidget*> chain = TabChain();
  // Links each widget to the one after it: twelve widgets give eleven setTabOrder calls.
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
  Attach(nullptr);
}

// Null when no store is attached, since a static_cast of a null pointer stays null.
LineStore* InvoiceLinesPage::Lines() const { return static_cast<LineStore*>(Store()); }

void InvoiceLinesPage::ShowInvoice(int64_t invoice_id) {
  // Kept even without a store, because NewAllowed and UpdateInventoryButtons read it later.
  invoice_id_ = invoice_id;
  LineStore* lines = Lines();
  if (!lines) return;
  // Any std::exception from switching, loading or filling is shown as an error message and not
  // passed on.
  try {
    lines->SetInvoice(invoice_id);
    lines->Load(false);
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void InvoiceLinesPage::ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name,
                                             const QString& currency, TaxRules rules, Money default_tax1,
                                             Money default_tax2) {
  // What is typed into the line goes in under the rules it was typed with.
  PostPending();
  // Clamped before it is stored, so the two-entry and three-entry uses below, CheckRecord and
  // UpdateTotal all see 0, 1 or 2.
  rules.levels = qBound(0, rules.levels, 2);
  rules_ = rules;
  default_tax1_ = default_tax1;
  default_tax2_ = default_tax2;
  // Prefix of the total label.
  currency_symbol_ = currency;
  tax1_caption_->setText(" " + tax1_name + ": ");
  tax2_caption_->setText(" " + tax2_name + ": ");
  currency_->setText(currency);
  for (QWidget* w : {static_cast<QWidget*>(tax1_caption_), static_cast<QWidget*>(tax1_),
                     static_cast<QWidget*>(percent1_)}) {
    w->setVisible(rules.levels >= 1);
  }
  for (QWidget* w : {static_cast<QWidget*>(tax2_caption_), static_cast<QWidget*>(tax2_),
                     static_cast<QWidget*>(percent2_)}) {
    w->setVisible(rules.levels == 2);
  }
  static constexpr int kVendorCaption[] = {281, 304, 328};
  // Entry 2 matches the constructor. With no tax rows the vendor caption takes the first tax
  // caption's place (281).
  static constexpr int kVendorEdit[] = {274, 299, 325};
  vendor_caption_->move(vendor_caption_->x(), kVendorCaption[rules.levels]);
  vendor_->move(vendor_->x(), kVendorEdit[rules.levels]);

  // The grid shows the tax columns in use.
  QStringList headers = {"ID", "Description", "Quantity", "Price"};
  // Example: one tax level named VAT gives ID, Description, Quantity, Price, "VAT (%)", Vendor,
  // with widths 34, 141, 64, 56, 56, 96.
  QList<int> widths = {34, 141, 64, 56};
  if (rules.levels >= 1) {
    headers << tax1_name + " (%)";
    widths << 56;
  }
  if (rules.levels == 2) {
    headers << tax2_name + " (%)";
    widths << 52;
  }
  headers << "Vendor";
  widths << 96;
  // All columns are right-aligned except Description (index 1) and Vendor (always last).
  QList<Qt::Alignment> alignments(headers.size(), Qt::AlignRight);
  alignments[1] = Qt::AlignLeft;
  alignments.back() = Qt::AlignLeft;
  grid_->SetHeaders(headers);
  grid_->SetColAlignments(alignments);
  for (int col = 0; col < widths.size(); ++col) grid_->SetColWidth(col, widths[col]);
  if (isVisible()) grid_->FitLastColumn();
  SetCurrency(currency);
  if (LineStore* lines = Lines()) {
    // The store is told the level count even when it is not open; the grid is refilled only when
    // it is open.
    lines->SetTaxLevels(rules.levels);
    if (lines->IsOpen()) FillGrid();
  }
}

void InvoiceLinesPage::UpdateTotal() {
  LineStore* lines = Lines();
  // With no open store the total shown is a default Money.
  Money total;
  if (lines && lines->IsOpen()) {
    // The label keeps its old text until the line is posted.
    if (lines->Editing()) return;  // recomputed once the line is posted
    total = lines->Total(rules_);
  }
  total_->setText(currency_symbol_ + QString::fromStdString(total.ToText2()));
}

void InvoiceLinesPage::AfterShowRecord() {
  UpdateTotal();
  UpdateInventoryButtons();
}

void InvoiceLinesPage::UpdateInventoryButtons() {
  // True only with an inventory page that has a store whose current item has a nonzero ID.
  const bool goods = inventory_ && inventory_->Store() && inventory_->Store()->CurrentId() != 0;
  // Also needs a store on this page and a stored invoice (ID 1 or more). Add to inventory is not
  // set here; it is listed among EditableControls instead.
  get_inventory_->setEnabled(Store() && invoice_id_ >= 1 && goods);
}

// Invoice ID 0 means no invoice is shown, so no line can be added.
bool InvoiceLinesPage::NewAllowed() const { return Store() != nullptr && invoice_id_ >= 1; }

bool InvoiceLinesPage::PostPending() {
  // When the change is refused, ShowRecord puts the stored values back and drops what was typed.
  // Returning true lets callers go on as if nothing had been pending.
  if (Dirty() && !ChangeAllowed()) {
    ShowRecord();
    return true;
  }
  return RecordPage::PostPending();
}

void InvoiceLinesPage::Save() {
  // A refused change redisplays the stored line instead of saving it.
  if (Dirty() && !ChangeAllowed()) {
    ShowRecord();
    return;
  }
  RecordPage::Save();
}

void InvoiceLinesPage::Delete() {
  // Nothing happens without a store, without a stored current line (ID below 1), or when the
  // change is refused.
  if (!Store() || Store()->CurrentId() < 1 || !ChangeAllowed()) return;
  RecordPage::Delete();
}

void InvoiceLinesPage::New() {
  // Order: the page must have an invoice, the change must be allowed, then the invoice must be
  // stored, before the base page creates the record.
  if (!NewAllowed()) return;
  if (!ChangeAllowed()) return;
  if (EnsureInvoiceStored && !EnsureInvoiceStored()) return;
  RecordPage::New();
  // A new line is stored at once.
  if (Store()->Inserting()) Save();
  description_->setFocus();
}

void InvoiceLinesPage::CreateRecord() {
  // Quantity 1, a default price and the default rates.
  Lines()->New(Money::FromInt(1), Money(), default_tax1_, default_tax2_);
}

bool InvoiceLinesPage::CheckRecord() {
  // Text is trimmed before parsing, so surrounding spaces do not count.
  auto read = [](QLineEdit* edit) { return Money::Parse(edit->text().trimmed().toStdString()); };
  // Checks price, quantity and both rates together under the current rules. By the message, price
  // 200000 with quantity 100000 gives 20,000,000,000, eleven digits, and is refused.
  if (!LineAmountsOf(read(price_), read(quantity_), read(tax1_), read(tax2_), rules_)) {
    ShowError(kLineTooLarge);
    // Focus goes to price with its text selected, ready to retype.
    price_->setFocus();
    price_->selectAll();
    return false;
  }
  return true;
}

void InvoiceLinesPage::GetInventory() {
  if (!get_inventory_->isEnabled() || !inventory_) return;
  if (!ChangeAllowed()) return;
  if (EnsureInvoiceStored && !EnsureInvoiceStored()) return;
  // Posts the inventory page's pending edits first; if that fails, no line is added.
  if (!inventory_->PostPending()) return;  // the item as typed on its tab
  ListStore* goods = inventory_->Store();
  if (!goods || goods->CurrentId() == 0) return;
  const QString description = goods->Text("Description");
  const QString vendor = goods->Text("Vendor");
  // Missing amounts become a default Money.
  const Money price = goods->Amount("Price").value_or(Money());
  const Money tax1 = goods->Amount("Tax1").value_or(Money());
  const Money tax2 = goods->Amount("Tax2").value_or(Money());
  // The new line has quantity 1 and copies the item's price, rates, description and vendor.
  const bool added = AddRecord(
      [&] {
        Lines()->New(Money::FromInt(1), price, tax1, tax2);
        Lines()->SetText("Description", description);
        Lines()->SetText("Vendor", vendor);
      },
      false);
  if (!added) return;
  // Quantity is focused and selected, since it is the value most likely to change from 1.
  quantity_->setFocus();
  quantity_->selectAll();
}

void InvoiceLinesPage::AddToInventory() {
  if (!add_to_inventory_->isEnabled() || !inventory_ || !inventory_->Store()) return;
  // This page's pending edits are posted first, so the values read below are the stored ones.
  if (!PostPending()) return;
  LineStore* lines = Lines();
  const QString description = lines->Text("Description");
  const QString vendor = lines->Text("Vendor");
  // Kept optional and passed as it is to HasItem and SetAmount, so an empty price stays empty; the
  // rates fall back to a default Money.
  const std::optional<Money> price = lines->Amount("Price");
  const Money tax1 = lines->Amount("Tax1").value_or(Money());
  const Money tax2 = lines->Amount("Tax2").value_or(Money());
  auto* goods = static_cast<GoodsStore*>(inventory_->Store());
  // HasItem may throw; the error is shown and no item is added.
  try {
    if (goods->HasItem(description, price) &&
        AskQuestion(this, kDuplicateItem, QuestionStyle::kWarning) != Answer::kYes) {
      return;
    }
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  inventory_->AddRecord(
      [&] {
        // The new item takes the line's rates and the current date.
        goods->New(tax1, tax2, QDate::currentDate());
        goods->SetText("Description", description);
        goods->SetAmount("Price", price);
        goods->SetText("Vendor", vendor);
      },
      true);
}

QWidget* InvoiceLinesPage::FirstEditor() const { return description_; }

QList<QWidget*> InvoiceLinesPage::EditableControls() const {
  // Get inventory is left out; its enabled state comes from UpdateInventoryButtons.
  return {description_, quantity_, price_, tax1_, tax2_, vendor_, grid_, add_to_inventory_};
}

QList<QWidget*> InvoiceLinesPage::TabChain() const {
  return {grid_,       description_, quantity_,   price_,         tax1_,
          tax2_,       vendor_,      NewButton(), SaveButton(),   DeleteButton(),
          get_inventory_, add_to_inventory_};
}

// Price is not in this list.
QList<QLineEdit*> InvoiceLinesPage::NumericEditors() const { return {tax1_, tax2_, quantity_}; }

}  // namespace brellum
