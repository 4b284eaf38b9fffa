#pragma once
// TSQLTableKeeper: keeps one dataset open on every table the statements of a
// query used, so that the table's files, record cache and temporary indexes
// stay loaded from one statement to the next. Opening a table's files writes
// their access time and closing the last dataset on a table is a commit; a
// query that runs many small statements would pay both every time.
// Statements still open their own datasets, which is cheap while a kept one
// holds the table.
//
//  - A statement that defines tables (CREATE, ALTER, DROP) first makes every
//    keeper let go of everything (ReleaseKeptTables).
//  - A kept dataset its database closed is opened again when next needed.
//  - Tables of a temporary database (one named by its file only) are not
//    kept, so that such a database still goes with its last statement.
//  - Keeping is a saving only: a table that cannot be kept is left alone.

#include <memory>
#include <string>
#include <vector>

namespace frim {

class TFrimDataManager;
class TFrimTable;
class TTableFileStores;

class TSQLTableKeeper {
 public:
  TSQLTableKeeper();
  ~TSQLTableKeeper();
  TSQLTableKeeper(const TSQLTableKeeper&) = delete;
  TSQLTableKeeper& operator=(const TSQLTableKeeper&) = delete;

  // Keeps a dataset open where `opened` (open) is: the same session,
  // database, memory flag, table and password.
  void Keep(const TFrimTable& opened);
  // For a statement that works through one dataset at a time (INSERT,
  // UPDATE, DELETE): the kept dataset where `table` (closed) points, opened
  // and kept now when there is none; null when the table cannot be kept,
  // `table` then being open for the statement alone. The kept dataset is in
  // browse state; the statement must leave it so.
  TFrimTable* Share(std::unique_ptr<TFrimTable>& table);
  // Makes what statements changed in the kept tables durable, as closing
  // them would: a commit for each table with changes, none for the others
  // nor for tables of a database with an open TFrimCommitBatch.
  void Commit();
  // Closes every kept dataset.
  void Release();
  // Kept datasets that are open.
  int Count() const;

 private:
  struct Kept {
    std::string Key;
    std::unique_ptr<TFrimTable> Table;
  };
  std::vector<Kept> kept_;
};

// Makes every keeper of the process let go of its tables.
void ReleaseKeptTables();

// The table's data manager (to be released by the caller) for work that
// needs it free of datasets: while it has some, the keepers let go of their
// tables first and it is looked up again, as it goes with its last dataset.
TFrimDataManager& DataManagerReleasingKept(const std::string& table_name, TTableFileStores* stores);

}  // namespace frim
