#pragma once

#include <QList>

#include "app/invoicing/record_page.h"
#include "app/money/money.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace brellum {

class CsvCommands;
class ListGrid;

// The "Inventor&y" tab: the item list and the item editor (description,
// price, two tax rates, vendor, notes). The tax rows follow the tax
// configuration; a new item gets the default rates and today's date.
class InventoryPage : public RecordPage {
  Q_OBJECT

 public:
  explicit InventoryPage(QWidget* parent = nullptr);

  // Tax captions " name: ", the currency symbol after the price, the tax
  // rows in use (0, 1 or 2) with the vendor and notes rows moved up into the
  // place of hidden ones.
  void ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name, const QString& currency,
                             int levels);
  // The rates a new item starts with.
  void SetDefaultRates(Money tax1, Money tax2);
  // The editors that take numbers only (price and rates).
  QList<QLineEdit*> NumericEditors() const;

 protected:
  void CreateRecord() override;
  QString LoadMessage() const override { return "Please wait until items database is loaded"; }
  QWidget* FirstEditor() const override;
  QList<QWidget*> EditableControls() const override;
  QList<QWidget*> TabChain() const override;

 private:
  ListGrid* grid_;
  QLabel* description_caption_;
  QLineEdit* description_;
  QLabel* price_caption_;
  QLineEdit* price_;
  QLabel* currency_;
  QLabel* tax1_caption_;
  QLineEdit* tax1_;
  QLabel* percent1_;
  QLabel* tax2_caption_;
  QLineEdit* tax2_;
  QLabel* percent2_;
  QLabel* vendor_caption_;
  QLineEdit* vendor_;
  QLabel* notes_caption_;
  QPlainTextEdit* notes_;
  Money default_tax1_;
  Money default_tax2_;
  CsvCommands* csv_;
};

}  // namespace brellum
