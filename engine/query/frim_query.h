#pragma once
// TFrimQuery: the dataset that runs SQL. Its text (SQL) may hold several
// statements separated by ";"; every run hands the whole text and Params to a
// new TSQLScriptProcessor, which parses all statements before running any.
//
//  - ExecSQL runs every statement and keeps no cursor; the open state does not
//    change. The processor goes when the run ends, also after an error.
//  - Open runs the statements too; the last one must be a SELECT, whose result
//    the query then shows: a live result is a second cursor on the base table
//    restricted by the WHERE condition (edits change the table), a static one
//    a cursor on a temporary copy that goes when the query closes. A last
//    statement that is not a SELECT raises 1088 with the query's name after
//    the statements have run, and the query stays closed.
//  - Any change made through the SQL line list closes the query and, with
//    ParamCheck, rebuilds Params from the text's :name markers, keeping the
//    values of parameters whose names stay. Assigning the same whole text
//    through SetSQL changes nothing.
//  - A master DataSource fills the parameters not bound by hand from the
//    master's same-named fields and re-opens the query when the master's
//    record changes. A circular chain of sources raises 1056.
//  - SessionName, DatabaseName, DatabaseFileName and InMemory keep the values
//    they were given, whatever the result opened.
//  - The tables its statements used stay open (TSQLTableKeeper) until the
//    query is destroyed, a statement defines tables, or their database
//    closes; ReleaseTables lets go of them at once. What a run changed in
//    them is committed when ExecSQL or Open returns (or raises), as closing
//    them would; TFrimCommitBatch gathers many runs into one commit.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/frim_dataset.h"
#include "engine/sql/sql_algebra.h"
#include "engine/dataset/data_source.h"
#include "engine/dataset/params.h"
#include "engine/sql/sql_statement.h"
#include "engine/access/sql_table_keeper.h"

namespace frim {

class TFrimQuery;
class TSQLScriptProcessor;

// The SQL text as a list of lines; every change through it is announced.
class TQuerySQL {
 public:
  const std::string& Strings(int index) const { return lines_.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(lines_.size()); }
  // The lines joined by line breaks.
  std::string Text() const;
  void SetText(const std::string& text);
  void Add(const std::string& line);
  void SetStrings(int index, const std::string& line);
  void Clear();

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::vector<std::string> lines_;
};

// Follows the master of a query: a new master record re-opens the query.
class TFrimQueryDataLink : public TDataLink {
 public:
  explicit TFrimQueryDataLink(TFrimQuery& query) : query_(query) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TFrimQuery& query_;
};

class TFrimQuery : public TFrimResultCursor {
 public:
  TFrimQuery();
  ~TFrimQuery() override;

  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  // Stored only: the plan decides whether a result is live.
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value) { request_live_ = value; }

  TQuerySQL& SQL() { return sql_; }
  const TQuerySQL& SQL() const { return sql_; }
  // Assigns the whole text; a different text closes the query first.
  void SetSQL(const std::string& text);

  TParams& Params() { return params_; }
  // Takes the values of same-named parameters.
  void SetParams(const TParams& params) { params_.AssignValues(params); }
  TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }

  static constexpr const char* kCurrentVersion = "5.10 ";
  std::string CurrentVersion() const { return kCurrentVersion; }
  void SetCurrentVersion(const std::string&) {}

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  TDataSource* GetDataSource() const override { return link_.DataSource(); }

  // The stored binary block; cleared whenever the SQL text changes.
  const std::string& Data() const { return data_; }
  void SetData(std::string data) { data_ = std::move(data); }

  void ExecSQL();
  // Closes the tables kept open for the statements.
  void ReleaseTables() { keeper_->Release(); }
  // Rows the last statement of the last run inserted, changed or deleted.
  int64_t RowsAffected() const { return rows_affected_; }
  // Whether the last run's last statement yielded rows (ExecSQL keeps none).
  bool LastStatementWasQuery() const { return last_was_query_; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;

 private:
  friend class TFrimQueryDataLink;
  // The published settings an open query's cursor set aside.
  struct Published {
    std::string SessionName;
    std::string DatabaseName;
    std::string DatabaseFileName;
    bool InMemory = false;
    std::string Password;
  };

  void QueryChanged();
  void FillMasterParams();
  TFrimQueryContext Context() const;
  void MasterChanged();
  void FreeProcessor();
  void RunAndCommit(TSQLScriptProcessor& processor);
  void RestorePublished();

  bool param_check_ = true;
  bool request_live_ = false;
  TQuerySQL sql_;
  TParams params_;
  std::string data_;
  int64_t rows_affected_ = 0;
  bool last_was_query_ = false;
  Published published_;

  // The tables the statements used stay open until the query goes (before
  // the processor, so it goes after it).
  std::unique_ptr<TSQLTableKeeper> keeper_ = std::make_unique<TSQLTableKeeper>();
  std::unique_ptr<TSQLScriptProcessor> processor_;

  TFrimQueryDataLink link_{*this};
  TCloseOnDestroy close_on_destroy_{*this};  // last
};

}  // namespace frim
