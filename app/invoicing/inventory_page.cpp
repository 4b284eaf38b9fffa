#include "app/invoicing/inventory_page.h"

#include <QLabel>
#include <QPushButton>

#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"

namespace brellum {
namespace {

constexpr int kEditorWidth = 352;
constexpr int kCaptionLeft = 4;
constexpr int kCaptionWidth = 86;  // every caption ends at the same right edge
constexpr int kEditLeft = 94;
constexpr int kEditHeight = 22;
constexpr int kCaptionHeight = 16;

QRect CaptionRect(int top) { return {kCaptionLeft, top, kCaptionWidth, kCaptionHeight}; }

}  // namespace

InventoryPage::InventoryPage(QWidget* parent) : ListPage("tsGoodsPage", parent) {
  bnNewGoods = AddButton("bnNewGoods", "Ne&w F5", "Create a new item");
  bnSaveGoods = AddButton("bnSaveGoods", "&Save F2", "Save current item to database");
  bnDeleteGoods = AddButton("bnDeleteGoods", "&Delete F9", "Delete current item");

  grGoods = new ListGrid(this);
  grGoods->setObjectName("grGoods");
  SetHint(grGoods, "List of items");
  grGoods->SetHeaders({"ID", "Description", "Price", "Vendor", "Date added"});
  grGoods->SetColWidths({36, 145, 56, 95, 71});
  grGoods->SetColAlignments(
      {Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter});

  auto* editor = new QWidget(this);
  editor->setObjectName("pnGoodsEditor");
  editor->setMinimumWidth(kEditorWidth);
  const int edit_width = kEditorWidth - kEditLeft - 10;

  lDescriptionGoods = MakeCaption(editor, "lDescriptionGoods", " Description: ", CaptionRect(16));
  DBEdit12 = MakeEdit(editor, "DBEdit12", QRect(kEditLeft, 11, edit_width, kEditHeight),
                      "Item description. This field is required");

  lPriceGoods = MakeCaption(editor, "lPriceGoods", " Price: ", CaptionRect(48));
  DBEdit13 = MakeEdit(editor, "DBEdit13", QRect(kEditLeft, 43, 100, kEditHeight), "Item price");
  lCurrencyGoods = Place<QLabel>(editor, "lCurrencyGoods", QRect(kEditLeft + 104, 48, 40, 16), "$");

  lTax1Goods = MakeCaption(editor, "lTax1Goods", " GST: ", CaptionRect(80));
  DBEdit14 = MakeEdit(editor, "DBEdit14", QRect(kEditLeft, 75, 60, kEditHeight), "Item first tax");
  lPercent1Goods = Place<QLabel>(editor, "lPercent1Goods", QRect(kEditLeft + 64, 80, 20, 16), "%");

  lTax2Goods = MakeCaption(editor, "lTax2Goods", " PST: ", CaptionRect(112));
  DBEdit15 = MakeEdit(editor, "DBEdit15", QRect(kEditLeft, 107, 60, kEditHeight), "Item second tax");
  lPercent2Goods = Place<QLabel>(editor, "lPercent2Goods", QRect(kEditLeft + 64, 112, 20, 16), "%");

  lVendorGoods = MakeCaption(editor, "lVendorGoods", " Vendor: ", CaptionRect(144));
  DBEdit16 = MakeEdit(editor, "DBEdit16", QRect(kEditLeft, 139, edit_width, kEditHeight), "Item vendor");

  lNotesGoods = MakeCaption(editor, "lNotesGoods", " Notes: ", CaptionRect(180));
  DBMemo2 = MakeMemo(editor, "DBMemo2", QRect(kEditLeft, 182, edit_width, 239),
                     "Remarks regarding the item");

  SetContent(grGoods, editor, 771 - kEditorWidth - 9);
}

void InventoryPage::SetTaxLevels(int levels) {
  levels = qBound(0, levels, 2);
  for (QWidget* w : {static_cast<QWidget*>(lTax1Goods), static_cast<QWidget*>(DBEdit14),
                     static_cast<QWidget*>(lPercent1Goods)}) {
    w->setVisible(levels >= 1);
  }
  for (QWidget* w : {static_cast<QWidget*>(lTax2Goods), static_cast<QWidget*>(DBEdit15),
                     static_cast<QWidget*>(lPercent2Goods)}) {
    w->setVisible(levels == 2);
  }
  // Tops for 0, 1 and 2 tax rows.
  static constexpr int kVendorCaption[] = {80, 112, 144};
  static constexpr int kVendorEdit[] = {76, 107, 139};
  static constexpr int kNotesCaption[] = {112, 144, 180};
  static constexpr int kNotesMemo[] = {107, 139, 182};
  static constexpr int kNotesHeight[] = {314, 282, 239};
  lVendorGoods->move(lVendorGoods->x(), kVendorCaption[levels]);
  DBEdit16->move(DBEdit16->x(), kVendorEdit[levels]);
  lNotesGoods->move(lNotesGoods->x(), kNotesCaption[levels]);
  DBMemo2->setGeometry(DBMemo2->x(), kNotesMemo[levels], DBMemo2->width(), kNotesHeight[levels]);
}

QList<QLineEdit*> InventoryPage::Editors() const {
  return {DBEdit12, DBEdit13, DBEdit14, DBEdit15, DBEdit16};
}

}  // namespace brellum
