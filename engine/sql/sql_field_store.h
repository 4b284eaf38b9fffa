#pragma once
// Writing a computed value into a dataset field, as INSERT and UPDATE store
// their values: the value is converted to the field's type (ConvertValue, so
// a value that does not fit raises 2092/2093) and written; NULL clears the
// field. BLOB fields take a value's bytes (text as it is).
//
// The record-ID column (the table's AutoInc field) is not written here: the
// statements place a given AutoInc value through AutoIncValueOf and the
// table's counter.

#include <cstdint>

#include "engine/sql/sql_value.h"

namespace frim {

class TField;

void StoreFieldValue(TField& field, Value value);

// The AutoInc value a statement gives: a non-NULL integer (AutoInc or
// Integer, other integer types accepted when they fit); else FTblException
// 2107 "Not Integer data type".
int32_t AutoIncValueOf(const Value& value);

}  // namespace frim
