#pragma once
// ImportTable: makes a table from the structure of any dataset of the
// dataset layer and copies that dataset's records into it, record by record.
//
// What it promises:
//  - The table (closed, held by no other dataset) is created anew: one field
//    per source field definition, its type mapped to one the engine stores
//    (a type it cannot store becomes Largeint or String, and the log says so).
//  - Per-record problems never raise: each one adds a line ending in CR LF
//    to the log, the record is skipped and the copy goes on. The result is
//    true only when the log stayed empty.
//  - Progress goes to the table's OnProgress, from 0 to 100; a handler that
//    asks to stop ends the copy (the result is then false).
//  - On return the new table is open.

#include <string>

namespace frim {

class TDataSource;
class TFrimTable;
class TIndexDefs;

// index_defs may be null (no indexes besides the record-ID index).
bool ImportTable(TFrimTable& table, TDataSource* source, const TIndexDefs* index_defs, std::string& log);

}  // namespace frim
