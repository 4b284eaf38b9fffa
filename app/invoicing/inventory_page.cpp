/*
 * Builds the inventory page: an item grid (ID, description, price, vendor, date added) with CSV
 * commands under it, and an editor with captions for description, price with a currency label, two
 * tax rates with percent labels, vendor and notes. The editors are bound to named store fields,
 * price as an amount and the taxes as rates. ApplyTaxConfiguration renames the tax captions, sets
 * the currency, hides tax rows not in use and moves vendor and notes up to fill the gap.
 * SetDefaultRates keeps the rates that CreateRecord gives each new GoodsStore record, together
 * with the current date, and passes them on to the CSV commands.
 */
#include "app/invoicing/inventory_page.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>

#include "app/data/list_store.h"
#include "app/invoicing/csv_commands.h"
#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"

namespace brellum {
namespace {

// 771 - 352 - 9 = 410 goes to SetContent for the grid side.
constexpr int kEditorWidth = 352;
constexpr int kCaptionLeft = 4;
constexpr int kCaptionWidth = 86;  // every caption ends at the same right edge
// Caption right edge 4 + 86 = 90, plus a 4-pixel gap.
constexpr int kEditLeft = 94;
constexpr int kEditHeight = 22;
constexpr int kCaptionHeight = 16;

// Each caption sits 5 pixels below the top of its edit, for example 16 against 11 and 48 against
// 43.
QRect CaptionRect(int top) { return {kCaptionLeft, top, kCaptionWidth, kCaptionHeight}; }

}  // namespace

InventoryPage::InventoryPage(QWidget* parent) : RecordPage("tsGoodsPage", parent) {
  AddCommandButtons({"bnNewGoods", "Create a new item", "bnSaveGoods", "Save current item to database",
                     "bnDeleteGoods", "Delete current item"});
  csv_ = new CsvCommands(this, BusinessDatabase::Table::kGoods);

  grid_ = new ListGrid(this);
  grid_->setObjectName("grGoods");
  SetHint(grid_, "List of items");
  grid_->SetHeaders({"ID", "Description", "Price", "Vendor", "Date added"});
  grid_->SetColWidths({36, 145, 56, 95, 71});
  grid_->SetColAlignments({Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter});
  SetGrid(grid_);

  auto* editor = new QWidget(this);
  editor->setObjectName("pnGoodsEditor");
  editor->setMinimumWidth(kEditorWidth);
  // 352 - 94 - 10 = 248, shared by description, vendor and notes.
  const int edit_width = kEditorWidth - kEditLeft - 10;

  description_caption_ = MakeCaption(editor, "lDescriptionGoods", " Description: ", CaptionRect(16));
  description_ = MakeEdit(editor, "descriptionEdit", QRect(kEditLeft, 11, edit_width, kEditHeight),
                          "Item description. This field is required");
  // Only description and vendor get a length limit; the numeric edits get none here.
  description_->setMaxLength(250);

  price_caption_ = MakeCaption(editor, "lPriceGoods", " Price: ", CaptionRect(48));
  price_ = MakeEdit(editor, "priceEdit", QRect(kEditLeft, 43, 100, kEditHeight), "Item price");
  // Sits 4 pixels past the 100-wide price edit and shows "$" until ApplyTaxConfiguration sets the
  // currency.
  currency_ = Place<QLabel>(editor, "lCurrencyGoods", QRect(kEditLeft + 104, 48, 40, 16), "$");

  // The GST and PST captions are defaults; ApplyTaxConfiguration replaces them with the configured
  // names.
  tax1_caption_ = MakeCaption(editor, "lTax1Goods", " GST: ", CaptionRect(80));
  tax1_ = MakeEdit(editor, "tax1Edit", QRect(kEditLeft, 75, 60, kEditHeight), "Item first tax");
  percent1_ = Place<QLabel>(editor, "lPercent1Goods", QRect(kEditLeft + 64, 80, 20, 16), "%");

  tax2_caption_ = MakeCaption(editor, "lTax2Goods", " PST: ", CaptionRect(112));
  tax2_ = MakeEdit(editor, "tax2Edit", QRect(kEditLeft, 107, 60, kEditHeight), "Item second tax");
  percent2_ = Place<QLabel>(editor, "lPercent2Goods", QRect(kEditLeft + 64, 112, 20, 16), "%");

  vendor_caption_ = MakeCaption(editor, "lVendorGoods", " Vendor: ", CaptionRect(144));
  vendor_ = MakeEdit(editor, "vendorEdit", QRect(kEditLeft, 139, edit_width, kEditHeight), "Item vendor");
  vendor_->setMaxLength(250);

  notes_caption_ = MakeCaption(editor, "lNotesGoods", " Notes: ", CaptionRect(180));
  // Top 182 plus height 239 puts the bottom at 421, the bottom every layout in
  // ApplyTaxConfiguration keeps.
  notes_ = MakeMemo(editor, "itemNotesMemo", QRect(kEditLeft, 182, edit_width, 239), "Remarks regarding the item");

  Bind(description_, "Description");
  // The kind tells the base page to treat the text as an amount or as a rate rather than plain
  // text.
  Bind(price_, "Price", Kind::kAmount);
  Bind(tax1_, "Tax1", Kind::kRate);
  Bind(tax2_, "Tax2", Kind::kRate);
  Bind(vendor_, "Vendor");
  BindMemo(notes_, "Notes");
  // Every bound editor gets the disabled look; the grid does not.
  for (QWidget* w : std::initializer_list<QWidget*>{description_, price_, tax1_, tax2_, vendor_, notes_}) {
    SetDisabledLook(w);
  }

  SetContent(csv_->UnderGrid(grid_), editor, 771 - kEditorWidth - 9);
  ApplyTabOrder();
  Attach(nullptr);
}

void InventoryPage::ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name,
                                          const QString& currency, int levels) {
  // Captions keep the constructor's form: a leading space, the name, a colon and a space.
  tax1_caption_->setText(" " + tax1_name + ": ");
  tax2_caption_->setText(" " + tax2_name + ": ");
  currency_->setText(currency);
  // The base page is told the currency too, not only the label.
  SetCurrency(currency);
  // Clamped so it can index the three-entry tables below: 5 becomes 2 and -1 becomes 0.
  levels = qBound(0, levels, 2);
  for (QWidget* w : std::initializer_list<QWidget*>{tax1_caption_, tax1_, percent1_}) w->setVisible(levels >= 1);
  for (QWidget* w : std::initializer_list<QWidget*>{tax2_caption_, tax2_, percent2_}) w->setVisible(levels == 2);
  // Tops for 0, 1 and 2 tax rows.
  static constexpr int kVendorCaption[] = {80, 112, 144};
  // Entry 2 repeats the constructor's positions. Each hidden tax row moves vendor and notes up
  // about 32 pixels and the memo grows to match, so the bottom stays at 421: 107 + 314, 139 + 282
  // and 182 + 239.
  static constexpr int kVendorEdit[] = {76, 107, 139};
  static constexpr int kNotesCaption[] = {112, 144, 180};
  static constexpr int kNotesMemo[] = {107, 139, 182};
  static constexpr int kNotesHeight[] = {314, 282, 239};
  // Only the y position changes; x stays as the constructor set it.
  vendor_caption_->move(vendor_caption_->x(), kVendorCaption[levels]);
  vendor_->move(vendor_->x(), kVendorEdit[levels]);
  notes_caption_->move(notes_caption_->x(), kNotesCaption[levels]);
  // setGeometry because the memo's height changes as well as its top.
  notes_->setGeometry(notes_->x(), kNotesMemo[levels], notes_->width(), kNotesHeight[levels]);
}

void InventoryPage::SetDefaultRates(Money tax1, Money tax2) {
  // Read by CreateRecord for each new item.
  default_tax1_ = tax1;
  default_tax2_ = tax2;
  csv_->SetDefaultRates(tax1, tax2);
}

// Price is included here, unlike the invoice line page's list.
QList<QLineEdit*> InventoryPage::NumericEditors() const { return {price_, tax1_, tax2_}; }

void InventoryPage::CreateRecord() {
  // Assumes a GoodsStore is attached; the new item takes the default rates and the current date.
  static_cast<GoodsStore*>(Store())->New(default_tax1_, default_tax2_, QDate::currentDate());
}

QWidget* InventoryPage::FirstEditor() const { return description_; }

QList<QWidget*> InventoryPage::EditableControls() const {
  // The grid is listed with the editors; the CSV buttons are not.
  return {description_, price_, tax1_, tax2_, vendor_, notes_, grid_};
}

QList<QWidget*> InventoryPage::TabChain() const {
  // Grid, CSV buttons, then editors in screen order.
  return {grid_, csv_->ExportButton(), csv_->ImportButton(), description_, price_, tax1_, tax2_, vendor_, notes_};
}

}  // namespace brellum
