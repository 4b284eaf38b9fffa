#pragma once
// Small types shared by datasets, fields, data sources and links.

#include <cstdint>
#include <vector>

#include "engine/dataset/dataset_state.h"
#include "engine/dataset/set.h"

namespace frim {

// A record buffer in the layout its dataset chooses.
using TRecordBuffer = std::vector<uint8_t>;
// An opaque position of a record (the engine's: the 4-byte record ID).
// Empty means "no bookmark".
using TBookmark = std::vector<uint8_t>;

// What a descendant's GetRecord is asked for, and what it answers.
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
using enum TGetMode;
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
using enum TGetResult;

// Where a buffered record stands: a stored record, a new record to be added
// at the end or inserted before the cursor, or a crack before/after all records.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
using enum TBookmarkFlag;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
using enum TFieldKind;

enum class TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using enum TLocateOption;
using TLocateOptions = TSet<TLocateOption>;

enum class TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using enum TFilterOption;
using TFilterOptions = TSet<TFilterOption>;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
using enum TBlobStreamMode;

// What an OnPostError handler decides: raise the error, abort silently, or try again.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
using enum TDataAction;

// Notifications a dataset sends through its data sources to their links.
enum class TDataEvent : uint8_t {
  deFieldChange,      // a field of the current record was written
  deRecordChange,     // the current record changed as a whole (e.g. Edit)
  deDataSetChange,    // the records shown may all have changed
  deDataSetScroll,    // the current record moved by a distance
  deLayoutChange,     // fields were added, removed or changed
  deUpdateRecord,     // controls should write pending edits into fields
  deUpdateState,      // the dataset's state changed
  deCheckBrowseMode,  // the dataset is about to leave the current record
  deFocusControl,     // a control of a field should take the focus
};
using enum TDataEvent;

}  // namespace frim
