#pragma once

#include "app/invoicing/list_page.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brellum {

class ListGrid;

// The "Inventor&y" tab: the item list and the item editor. The tax rows and
// the rows below them move with the number of taxes in use (SetTaxLevels).
class InventoryPage : public ListPage {
  Q_OBJECT

 public:
  explicit InventoryPage(QWidget* parent = nullptr);

  // Shows the tax rows in use (0, 1 or 2) and moves the vendor and notes rows
  // up into the place of hidden ones.
  void SetTaxLevels(int levels);

  ListGrid* grGoods;
  QPushButton* bnNewGoods;
  QPushButton* bnSaveGoods;
  QPushButton* bnDeleteGoods;

  QLabel* lDescriptionGoods;
  QLineEdit* DBEdit12;  // Description
  QLabel* lPriceGoods;
  QLineEdit* DBEdit13;  // Price
  QLabel* lCurrencyGoods;
  QLabel* lTax1Goods;
  QLineEdit* DBEdit14;  // Tax1
  QLabel* lPercent1Goods;
  QLabel* lTax2Goods;
  QLineEdit* DBEdit15;  // Tax2
  QLabel* lPercent2Goods;
  QLabel* lVendorGoods;
  QLineEdit* DBEdit16;  // Vendor
  QLabel* lNotesGoods;
  QPlainTextEdit* DBMemo2;  // Notes

  // The five edit boxes in field order (Description ... Vendor).
  QList<QLineEdit*> Editors() const;
};

}  // namespace brellum
