#pragma once
// RestructureTable: rebuilds an existing table with a new field and index
// structure, new BLOB settings or new encryption, keeping its records, their
// record IDs and BLOB values, and the table's next record ID.
//
// What it promises:
//  - The table must be closed and held by no other dataset.
//  - The new table is built and filled under a temporary name while the old
//    one stays untouched; only a complete copy replaces it, and the
//    replacement (old files deleted, new ones renamed) is one commit of the
//    database file. A failure at any earlier point (a value the new
//    structure cannot hold, a handler that raises or stops) deletes the
//    temporary table and leaves the old table as it was.
//  - A field of the old table goes to the new field of the same name (any
//    letter case); failing that, to the new field at the same position when
//    that field's name is new and its type is the same (a renamed field).
//  - Progress goes to the table's OnProgress, from 0 to 100.
//  - On success the table object takes the new definitions, encryption,
//    password and BLOB settings, and stays closed.

#include <cstdint>
#include <string>

#include "engine/storage/compression.h"

namespace frim {

class TFieldDefs;
class TFrimTable;
class TIndexDefs;

// The definitions to edit before RestructureTable: the table's fields as it
// opens them, and its user indexes (names not beginning with "@" or "$").
// Opens and closes the table.
void ReadRestructureDefs(TFrimTable& table, TFieldDefs& field_defs, TIndexDefs& index_defs);

// Indexes in index_defs whose names begin with "@" are left out.
void RestructureTable(TFrimTable& table, const TFieldDefs& field_defs, const TIndexDefs& index_defs,
                      bool encrypted, const std::string& password, TCompressionLevel blob_compression,
                      int32_t blob_block_size);

// Copies of definition lists (which cannot be copied as objects).
void CopyFieldDefs(const TFieldDefs& from, TFieldDefs& to);
void CopyIndexDefs(const TIndexDefs& from, TIndexDefs& to, bool skip_record_id_indexes);

}  // namespace frim
