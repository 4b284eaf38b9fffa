/*
 * A list page that keeps a grid of records, a set of bound line edits and one memo in step with a
 * ListStore's current record. The grid is filled from the store, the selected row follows the
 * store's current id, and ShowRecord copies the record's fields into the editors. Edits set
 * dirty_. Every move away (row click, sort, filter, new, add) first posts pending edits through
 * PostPending and stays put when that fails. The page's own rows, checks and writes enter through
 * ExtendRows, ExtendRow, CheckRecord, WriteRecord, CreateRecord and AfterShowRecord. SetGrid has
 * to come before Attach with a store, since attaching loads the list into grid_.
 */
#include "app/invoicing/record_page.h"

#include <exception>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/data/list_store.h"
#include "app/money/money.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

constexpr char kRateNotANumber[] =
    "Not a valid number - only valid numbers between 0 and 100 are allowed!\r\nPlease, correct it!";
constexpr char kRateOutOfRange[] = "The number is not in range 0 to 100!";
constexpr char kNotAQuantity[] = "Not a valid quantity. Please enter a correct number";
constexpr char kNotAnAmount[] =
    "Not a valid amount - enter a number with at most 10 digits before the decimal point!";

// Grid rows are looked up by this text.
QString IdText(int64_t id) { return QString::number(id); }

}  // namespace

RecordPage::RecordPage(const char* name, QWidget* parent) : ListPage(name, parent) {
  // Only this constructor reacts to filter buttons; the Bare one leaves filterPressed unconnected.
  connect(this, &ListPage::filterPressed, this, &RecordPage::OnFilterPressed);
}

RecordPage::RecordPage(const char* name, Bare bare, QWidget* parent) : ListPage(name, bare, parent) {}

void RecordPage::SetGrid(ListGrid* grid) {
  grid_ = grid;
  // Only the row of the selected cell matters.
  connect(grid_, &ListGrid::cellSelected, this, [this](int, int row) { OnRowSelected(row); });
  connect(grid_, &ListGrid::headerPressed, this, &RecordPage::OnHeaderPressed);
}

void RecordPage::Bind(QLineEdit* edit, const char* field, Kind kind) {
  bindings_.push_back({edit, field, kind});
  // textEdited fires on typing but not on setText, so ShowRecord filling the edits leaves dirty_
  // alone.
  connect(edit, &QLineEdit::textEdited, this, [this] { dirty_ = true; });
}

void RecordPage::BindMemo(QPlainTextEdit* memo, const char* field) {
  memo_ = memo;
  memo_field_ = field;
  connect(memo, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires on setPlainText, so changes made while showing_ is set do not count
    // as edits.
    if (!showing_) dirty_ = true;
  });
}

void RecordPage::SetCurrency(const QString& currency) {
  // Rows show amounts in the currency, so a change refills the grid when the store is open; the
  // same currency does nothing.
  if (currency == currency_) return;
  currency_ = currency;
  if (store_ && store_->IsOpen()) FillGrid();
}

void RecordPage::Attach(ListStore* store) {
  store_ = store;
  // With no store nothing loads, and ApplyEnabling turns the editors and all three buttons off.
  if (store_) LoadList(false);
  else ApplyEnabling();
}

void RecordPage::ShowError(const QString& text) { emit statusMessage(text, true); }

void RecordPage::LoadList(bool relocate) {
  if (!store_) return;
  // The loading message goes up first. If loading or filling throws, the error replaces it and
  // statusCleared is not sent.
  emit statusMessage(LoadMessage(), false);
  try {
    store_->Load(relocate);
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  emit statusCleared();
}

void RecordPage::FillGrid() {
  std::vector<QStringList> rows = store_->Rows(currency_);
  ExtendRows(rows);
  grid_->SetRows(std::move(rows));
  // The sort arrow follows the store's first order column.
  grid_->SetSortArrow(store_->Order().FirstColumn(), store_->Order().FirstAscending());
  SelectCurrentRow();
  ShowRecord();
}

void RecordPage::SelectCurrentRow() {
  const int64_t id = store_ ? store_->CurrentId() : 0;
  // Rows count from 1. An id of 0, or one not in the grid, selects row 1.
  const int row = id != 0 ? grid_->FindRow(IdText(id)) : 0;
  grid_->SetRow(row > 0 ? row : 1, false);
}

void RecordPage::ShowRecord() {
  showing_ = true;
  for (const Binding& b : bindings_) {
    QString text;
    if (store_) {
      if (b.kind == Kind::kText) {
        text = store_->Text(b.field);
      } else if (const std::optional<Money> amount = store_->Amount(b.field)) {
        // Quantities show as plain text, amounts and rates through ToText2; a field with no amount
        // shows empty.
        text = QString::fromStdString(b.kind == Kind::kQuantity ? amount->ToPlainText() : amount->ToText2());
      }
    }
    b.edit->setText(text);
    // The cursor goes to the start so a long text shows its beginning.
    b.edit->setCursorPosition(0);
  }
  if (memo_) memo_->setPlainText(store_ ? store_->Text(memo_field_) : QString());
  showing_ = false;
  // dirty_ is cleared after showing_ ends, so the memo's textChanged during the fill leaves no
  // trace.
  dirty_ = false;
  ApplyEnabling();
  AfterShowRecord();
}

void RecordPage::ApplyEnabling() {
  // An id below 1 means no record is current, so the editors, Save and Delete are off; New depends
  // only on NewAllowed.
  const bool editable = store_ && store_->CurrentId() >= 1;
  for (QWidget* control : EditableControls()) control->setEnabled(editable);
  NewButton()->setEnabled(NewAllowed());
  SaveButton()->setEnabled(editable);
  DeleteButton()->setEnabled(editable);
}

bool RecordPage::NewAllowed() const { return store_ != nullptr; }

bool RecordPage::CheckEditor(const Binding& b) {
  // Text fields and hidden edits are never checked.
  if (b.kind == Kind::kText || b.edit->isHidden()) return true;
  const std::string text = b.edit->text().trimmed().toStdString();
  if (b.kind == Kind::kAmount && text.empty()) return true;  // no price yet
  const std::optional<Money> value = Money::Parse(text);
  QString problem;
  if (b.kind == Kind::kAmount) {
    if (!value) problem = kNotAnAmount;
  } else if (b.kind == Kind::kQuantity) {
    if (!value) {
      problem = kNotAQuantity;
      // An invalid quantity is reset to 1 and the record marked dirty, but the check still fails
      // and the message shows.
      b.edit->setText("1");
      dirty_ = true;
    }
  } else if (!value) {
    problem = kRateNotANumber;
  } else if (!IsValidRate(*value)) {
    problem = kRateOutOfRange;
  }
  if (problem.isEmpty()) return true;
  ShowError(problem);
  // Focus and selection go to the offending edit so it can be retyped.
  b.edit->setFocus();
  b.edit->selectAll();
  return false;
}

bool RecordPage::CheckEditors() {
  for (const Binding& b : bindings_) {
    // Stops at the first failing editor, so only one message shows.
    if (!CheckEditor(b)) return false;
  }
  return true;
}

void RecordPage::CheckOnLeave(QLineEdit* edit) {
  connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
    // Disabled or hidden edits are passed over; the check result only decides whether a message
    // shows.
    if (!edit->isEnabled() || !edit->isVisible()) return;
    for (const Binding& b : bindings_) {
      if (b.edit == edit) CheckEditor(b);
    }
  });
}

bool RecordPage::PostRecord() {
  // The editors are checked, then CheckRecord; nothing is written unless both pass.
  if (!CheckEditors() || !CheckRecord()) return false;
  try {
    store_->BeginEdit();
    for (const Binding& b : bindings_) {
      if (b.kind == Kind::kText) {
        store_->SetText(b.field, b.edit->text());
      } else {
        const std::string text = b.edit->text().trimmed().toStdString();
        // An empty amount is stored as no value, not as zero.
        store_->SetAmount(b.field, text.empty() ? std::nullopt : Money::Parse(text));
      }
    }
    if (memo_) store_->SetText(memo_field_, memo_->toPlainText());
    // WriteRecord runs inside the edit, after the bound fields and the memo and before Post.
    WriteRecord();
    store_->Post();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    // dirty_ keeps its value, so the record is tried again on the next move.
    return false;
  }
  dirty_ = false;
  return true;
}

void RecordPage::RefreshRow(int64_t id) {
  // The row is found before Locate, which moves the store's current record.
  const int row = grid_->FindRow(IdText(id));
  if (store_->Locate(id)) {
    if (row > 0) {
      QStringList texts = store_->CurrentRow(currency_);
      ExtendRow(texts);
      grid_->SetRowTexts(row, texts);
    }
    return;
  }
  // Saved under a filter it no longer passes.
  if (row > 0) grid_->RemoveRow(row);
}

bool RecordPage::PostPending() {
  if (!store_ || !store_->IsOpen()) return true;
  // Nothing to post when nothing was typed and the store is not mid-edit.
  if (!dirty_ && !store_->Editing()) return true;
  // Taken before posting so the row refreshed is the one that was edited.
  const int64_t id = store_->CurrentId();
  if (!PostRecord()) return false;
  RefreshRow(id);
  return true;
}

void RecordPage::OnRowSelected(int row) {
  if (!store_ || !store_->IsOpen()) return;
  bool ok = false;
  // Column 0 of each row holds the record id; a non-numeric cell or the current record does
  // nothing.
  const int64_t id = grid_->Cell(0, row).toLongLong(&ok);
  if (!ok || id == store_->CurrentId()) return;
  if (!PostPending()) {
    SelectCurrentRow();  // the record stays until it can be saved
    return;
  }
  store_->Locate(id);
  SelectCurrentRow();
  ShowRecord();
}

void RecordPage::OnHeaderPressed(int col) {
  if (!store_ || !store_->IsOpen()) return;
  if (!store_->Order().PressColumn(col)) return;  // no field beside the last column
  if (!PostPending()) return;
  LoadList(true);
}

void RecordPage::SetStoreFilter(const QString& caption) {
  // The caption "ALL" clears the name filter with 0; any other caption filters by its first
  // character, so "B" passes 'B'.
  store_->SetNameFilter(caption == QLatin1String("ALL") ? 0 : caption.at(0).toLatin1());
}

bool RecordPage::AddRecord(const std::function<void()>& create, bool keep_current) {
  if (!store_ || !store_->IsOpen()) return false;
  if (!PostPending()) return false;
  // Kept so that keep_current can return to it after the list reloads.
  const int64_t remembered = store_->CurrentId();
  try {
    create();
    store_->Post();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    try {
      // Cancel only if the store is still editing, then show the record as it now stands.
      if (store_->Editing()) store_->Cancel();
    } catch (const std::exception&) {
      // The message above is the one that counts.
    }
    ShowRecord();
    return false;
  }
  // With keep_current the old record stays current through the reload; an id of 0 means there was
  // none to keep.
  if (keep_current && remembered != 0) store_->Locate(remembered);
  LoadList(true);
  return true;
}

void RecordPage::OnFilterPressed(const QString& caption) {
  if (!store_ || !store_->IsOpen()) return;
  if (!PostPending()) return;
  // The active filter is set even if applying it to the store then throws.
  SetActiveFilter(caption);
  try {
    SetStoreFilter(caption);
    FillGrid();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void RecordPage::New() {
  if (!store_ || !store_->IsOpen()) return;
  if (!PostPending()) return;
  // With a current record the grid already lists rows, so the new record gets a row added at the
  // end; otherwise it takes row 1.
  const bool listed = store_->CurrentId() != 0;
  try {
    CreateRecord();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  int row = 1;
  if (listed) {
    grid_->SetRowCount(grid_->RowCount() + 1);
    row = grid_->RowCount() - 1;
  }
  grid_->SetRowTexts(row, store_->CurrentRow(currency_));
  grid_->SetRow(row, false);
  ShowRecord();
  dirty_ = true;  // a new record is stored even when nothing is typed
  FirstEditor()->setFocus();
}

void RecordPage::Save() {
  if (!store_ || store_->CurrentId() < 1) return;
  const int64_t id = store_->CurrentId();
  if (!PostRecord()) return;
  RefreshRow(id);
  if (!store_->Locate(id)) {
    // The record left the list; the row now in its place becomes current.
    const int row = qMin(qMax(grid_->Row(), 1), grid_->RowCount() - 1);
    bool ok = false;
    const int64_t next = grid_->Cell(0, row).toLongLong(&ok);
    if (ok) store_->Locate(next);
  }
  SelectCurrentRow();
  ShowRecord();
}

void RecordPage::Delete() {
  if (!store_ || store_->CurrentId() < 1) return;
  if (AskQuestion(this, "Are you sure you want to delete this record?", QuestionStyle::kConfirmation) !=
      Answer::kYes) {
    return;
  }
  const int64_t id = store_->CurrentId();
  // Found before deleting, while the id still names a record.
  const int row = grid_->FindRow(IdText(id));
  try {
    store_->Delete();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  if (row > 0) grid_->RemoveRow(row);
  // The selection then follows whichever record the store makes current after the delete.
  SelectCurrentRow();
  ShowRecord();
}

}  // namespace brellum
