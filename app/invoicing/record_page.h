#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QList>
#include <QStringList>
#include <QString>

#include "app/invoicing/list_page.h"

class QLineEdit;
class QPlainTextEdit;

namespace brellum {

class ListGrid;
class ListStore;

// A tab that lists one table in its grid and edits the current record in the
// editors beside it (customers, inventory). The grid is a hand-kept copy of
// the list: filled when the list loads and then rewritten row by row as
// records are saved, added and deleted, so the grid row of the current
// record always shows what is stored.
//
// The editors hold what the user types until it is posted: on Save, and
// before the current record changes (another row, New, a filter, a sort,
// closing the window). A post is committed before it returns; a post that
// fails shows the engine's message in red and keeps the record and the
// typed text where they are.
class RecordPage : public ListPage {
  Q_OBJECT

 public:
  explicit RecordPage(const char* name, QWidget* parent = nullptr);
  RecordPage(const char* name, Bare bare, QWidget* parent = nullptr);

  // Connects the page to its list and loads it; null leaves the page empty
  // and its commands disabled.
  void Attach(ListStore* store);
  ListStore* Store() const { return store_; }
  // Opens the list again (in its current order and filter) and refills the grid.
  void LoadList(bool relocate);
  // Posts the editors when they differ from the record or the record is new.
  // False when the post failed (its message is shown).
  virtual bool PostPending();
  // Adds a record made by `create` (on the store, in the insert state) and
  // posts it; the list is loaded again, with the record that was current
  // before still current when `keep_current`, else the new one. False (with
  // the message shown) when a post failed.
  bool AddRecord(const std::function<void()>& create, bool keep_current);
  // The symbol in front of prices in the grid.
  void SetCurrency(const QString& currency);

 protected:
  // kQuantity: any number, shown with the decimals it has.
  enum class Kind { kText, kAmount, kRate, kQuantity };
  void SetGrid(ListGrid* grid);
  void Bind(QLineEdit* edit, const char* field, Kind kind = Kind::kText);
  void BindMemo(QPlainTextEdit* memo, const char* field);
  // Marks the editors as changed by the program (as by typing).
  void EditorsChanged() { dirty_ = true; }

  void New() override;
  void Save() override;
  void Delete() override;

  // Appends the new record to the store (in the insert state).
  virtual void CreateRecord() = 0;
  // "Please wait until ... database is loaded".
  virtual QString LoadMessage() const = 0;
  virtual QWidget* FirstEditor() const = 0;
  // Controls enabled only while the record is editable (ID at least 1).
  virtual QList<QWidget*> EditableControls() const = 0;
  virtual void AfterShowRecord() {}
  // Checks beyond the bound editors before a post; false refuses it (with
  // the message shown and the focus on the editor at fault).
  virtual bool CheckRecord() { return true; }
  // Writes what the bound editors do not hold into the record, before a post.
  virtual void WriteRecord() {}
  // Whether New may run now.
  virtual bool NewAllowed() const;
  // Cells a page adds after the store's columns: to every row once per
  // fill of the grid, and to one record's row when it is rewritten.
  virtual void ExtendRows(std::vector<QStringList>& rows) { (void)rows; }
  virtual void ExtendRow(QStringList& row) { (void)row; }
  // A filter label was pressed: set the store's filter.
  virtual void SetStoreFilter(const QString& caption);
  // Checks the editor of a rate or quantity as the focus leaves it.
  void CheckOnLeave(QLineEdit* edit);
  // Refills the grid from the store and shows the current record.
  void FillGrid();
  void ShowRecord();
  void ApplyEnabling();
  bool Dirty() const { return dirty_; }
  void ShowError(const QString& text);
  ListGrid* Grid() const { return grid_; }

 private:
  struct Binding {
    QLineEdit* edit;
    const char* field;
    Kind kind;
  };

  // Checks the amounts and rates, then writes the editors into the record
  // and posts it; false with a message when something is refused.
  bool PostRecord();
  bool CheckEditors();
  bool CheckEditor(const Binding& b);
  // Rewrites the grid row of the record with that ID, or takes the row out
  // when the record is no longer listed.
  void RefreshRow(int64_t id);
  void SelectCurrentRow();
  void OnRowSelected(int row);
  void OnHeaderPressed(int col);
  void OnFilterPressed(const QString& caption);

  ListStore* store_ = nullptr;
  ListGrid* grid_ = nullptr;
  std::vector<Binding> bindings_;
  QPlainTextEdit* memo_ = nullptr;
  const char* memo_field_ = nullptr;
  QString currency_;
  bool dirty_ = false;
  bool showing_ = false;
};

}  // namespace brellum
