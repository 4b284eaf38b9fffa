#pragma once
// The states of a dataset. The state decides which record buffer field reads
// and writes go to (the current record, the record being calculated or
// filtered, the old values) and whether fields may be written at all.

#include <cstdint>

namespace frim {

enum class TDataSetState : uint8_t {
  dsInactive,      // closed
  dsBrowse,        // open, the current record is read-only
  dsEdit,          // the current record is being changed
  dsInsert,        // a new record is being filled in
  dsSetKey,        // search-key values are being set
  dsCalcFields,    // OnCalcFields is running on a fetched record
  dsFilter,        // OnFilterRecord is judging a fetched record
  dsNewValue,      // reads and writes go to the new values of a change
  dsOldValue,      // reads go to the values before the edit began
  dsCurValue,      // reads go to the values as they are stored now
  dsBlockRead,     // moving without telling data-bound controls
  dsInternalCalc,  // the dataset computes its internally calculated fields
};

using enum TDataSetState;

// The states in which field values may be written.
constexpr bool IsWritableState(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter ||
         s == dsNewValue || s == dsInternalCalc;
}

}  // namespace frim
