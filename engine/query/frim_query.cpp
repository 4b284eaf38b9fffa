/*
 * Runs SQL text as a dataset. TQuerySQL stores the text as lines and calls OnChange after every
 * edit; TFrimQuery wires that to QueryChanged, so any edit closes the query, clears the data block
 * and, with ParamCheck, rebuilds the parameters. ExecSQL and InternalOpen both fill unbound
 * parameters from the master, build a TSQLScriptProcessor over the whole text and run it through
 * RunAndCommit, which commits the kept tables whether the run succeeds or throws. InternalOpen
 * saves the published settings into published_ and keeps the processor alive while the cursor
 * shows its result; InternalClose, and a failing InternalOpen, free the processor and put those
 * settings back.
 */
#include "engine/query/frim_query.h"

#include <mutex>

#include "engine/dataset/name_compare.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_script_processor.h"

namespace frim {

namespace {

// Registers the data-changing statements once, whoever runs SQL first.
void EnsureStatementsRegistered() {
  static std::once_flag once;
  // std::call_once makes concurrent first callers wait until the registration has finished.
  std::call_once(once, [] { RegisterChangeStatements(TSQLStatementRegistry::Default()); });
}

}  // namespace

// ===== TQuerySQL =====

std::string TQuerySQL::Text() const {
  // Every line gets a trailing CRLF, the last one too: {"a", "b"} gives "a\r\nb\r\n", and no lines
  // give "".
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TQuerySQL::SetText(const std::string& text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    // A lone CR, a lone LF or a CRLF pair each end a line. "select *\r\nfrom T" gives "select *"
    // and "from T"; a trailing break adds no empty line, but "a\n\nb" keeps an empty middle line.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines_.push_back(text.substr(start, end - start));
    // Without skipping the LF of a CRLF pair, each pair would yield an extra empty line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  // Fires even when the new text matches the old; only SetSQL compares first.
  Changed();
}

void TQuerySQL::Add(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void TQuerySQL::SetStrings(int index, const std::string& line) {
  // A bad index throws from at() before Changed runs, so no listener is told.
  lines_.at(static_cast<size_t>(index)) = line;
  Changed();
}

void TQuerySQL::Clear() {
  lines_.clear();
  Changed();
}

// ===== The master link =====

void TFrimQueryDataLink::ActiveChanged() { query_.MasterChanged(); }

void TFrimQueryDataLink::RecordChanged(TField* field) {
  // A null field signals a whole new record; a change to one field does not re-open.
  if (field == nullptr) query_.MasterChanged();
}

void TFrimQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// ===== TFrimQuery =====

TFrimQuery::TFrimQuery() {
  sql_.OnChange = [this] { QueryChanged(); };
}

TFrimQuery::~TFrimQuery() = default;

// Both texts go through the same split and join, so "a\nb" and "a\r\nb" compare equal; the query
// stays open and keeps its data block.
void TFrimQuery::SetSQL(const std::string& text) {
  TQuerySQL lines;
  lines.SetText(text);
  if (lines.Text() == sql_.Text()) return;
  Close();
  sql_.SetText(text);
}

void TFrimQuery::QueryChanged() {
  Close();
  data_.clear();
  if (param_check_) {
    TParams fresh;
    fresh.ParseSQL(sql_.Text(), true);
    // Values come over by name; the loop then carries each surviving name's Bound flag, which
    // AssignValues does not set here. With ParamCheck off, params_ is left exactly as it was.
    fresh.AssignValues(params_);
    for (int i = 0; i < fresh.Count(); ++i) {
      const TParam* old = params_.FindParam(fresh[i].Name());
      if (old) fresh[i].SetBound(old->Bound());
    }
    params_ = fresh;
  }
}

void TFrimQuery::SetDataSource(TDataSource* source) {
  // Throws before the link changes, so the previous data source stays in place.
  if (source && source->IsLinkedTo(this)) throw FTblException(1056, Name());
  link_.SetDataSource(source);
}

void TFrimQuery::MasterChanged() {
  if (!Active()) return;
  TDataSet* master = link_.DataSet();
  if (!master || !master->Active() || master->State() == dsSetKey) return;
  // Controls are disabled around the close and re-open; the catch re-enables them before
  // rethrowing, so a failed re-open does not leave them disabled.
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TFrimQuery::FillMasterParams() {
  TDataSet* master = link_.DataSet();
  if (!master) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_.Count(); ++i) {
    TParam& param = params_[i];
    // Parameters bound by hand keep their values. The others take the type and value of the
    // master's same-named field, a null field passing as Variant::Null, and stay unbound so the
    // next master record refills them.
    if (param.Bound()) continue;
    TField& field = master->FieldByName(param.Name());
    param.SetDataType(field.DataType());
    param.SetValue(field.IsNull() ? Variant::Null() : field.Value());
    param.SetBound(false);
  }
}

TFrimQueryContext TFrimQuery::Context() const {
  TFrimQueryContext context;
  // While a processor exists, the cursor may have replaced the live settings with the result's;
  // published_ holds the ones the query was given.
  context.SessionName = processor_ ? published_.SessionName : SessionName();
  context.DatabaseName = processor_ ? published_.DatabaseName : DatabaseName();
  context.DatabaseFileName = processor_ ? published_.DatabaseFileName : DatabaseFileName();
  context.InMemory = processor_ ? published_.InMemory : InMemory();
  context.ComponentName = Name();
  context.Keeper = keeper_.get();
  return context;
}

void TFrimQuery::RunAndCommit(TSQLScriptProcessor& processor) {
  // The statements that ran keep their effects, also when a later one fails,
  // and are durable once the query returns.
  try {
    processor.Run(Context());
  } catch (...) {
    // A failing commit is swallowed here so that the statement's own error is the one that
    // propagates.
    try {
      keeper_->Commit();
    } catch (...) {
    }
    throw;
  }
  keeper_->Commit();
}

void TFrimQuery::ExecSQL() {
  EnsureStatementsRegistered();
  FillMasterParams();
  // Reset before running, so a run that throws leaves 0.
  rows_affected_ = 0;
  TSQLScriptProcessor processor(sql_.Text(), &params_);
  RunAndCommit(processor);
  last_was_query_ = processor.Result() != nullptr;
  if (processor.LastStatement()) rows_affected_ = processor.LastStatement()->RowsAffected();
}

void TFrimQuery::FreeProcessor() {
  ClearResult();
  processor_.reset();
}

void TFrimQuery::InternalOpen() {
  // With a processor already present, the statements are not run again; the cursor reopens on the
  // result it holds.
  if (processor_) {
    TFrimResultCursor::InternalOpen();
    return;
  }
  EnsureStatementsRegistered();
  // Saved before running, because SetResult may repoint these settings at the result.
  published_ = Published{SessionName(), DatabaseName(), DatabaseFileName(), InMemory(), std::string(Password())};
  try {
    FillMasterParams();
    processor_ = std::make_unique<TSQLScriptProcessor>(sql_.Text(), &params_);
    RunAndCommit(*processor_);
    TFrimSQLCommand* last = processor_->LastStatement();
    if (last) rows_affected_ = last->RowsAffected();
    TFrimSQLCursorCommand* result = processor_->Result();
    last_was_query_ = result != nullptr;
    // Raised after RunAndCommit, so the statements' effects are already committed: a "delete from
    // T" opened this way still empties T.
    if (!result || !result->Root()) throw FTblException(1088, Name());
    SetResult(*result->Root());
    TFrimResultCursor::InternalOpen();
  } catch (...) {
    try {
      // Only a cursor that got open is closed; its own error is swallowed so the original error
      // propagates.
      if (IsCursorOpen()) TFrimResultCursor::InternalClose();
    } catch (...) {
    }
    FreeProcessor();
    RestorePublished();
    throw;
  }
}

void TFrimQuery::InternalClose() {
  std::exception_ptr error;
  try {
    TFrimResultCursor::InternalClose();
  } catch (...) {
    // The error is held until the processor is freed and the settings are restored, and is
    // rethrown only afterwards.
    error = std::current_exception();
  }
  // The cursor's restrictions go before the statements that own the tree.
  FreeProcessor();
  RestorePublished();
  if (error) std::rethrow_exception(error);
}

void TFrimQuery::RestorePublished() {
  SetSessionName(published_.SessionName);
  // A database name takes precedence; the file name is restored only when no database name was
  // given.
  if (!published_.DatabaseName.empty()) {
    SetDatabaseName(published_.DatabaseName);
  } else {
    SetDatabaseFileName(published_.DatabaseFileName);
  }
  SetInMemoryFlag(published_.InMemory);
  SetPassword(published_.Password);
  // Cleared so that a closed query reports no table, although the open result showed its base
  // table.
  SetTableName("");
  SetIndexName("");
}

}  // namespace frim
