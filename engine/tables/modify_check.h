#pragma once
// Whether a dataset in a given state may have its field values written.

#include <string_view>

#include "engine/dataset/dataset_state.h"

namespace frim {

// True in the edit, insert, calculate-fields, filter, new-value and
// internal-calculation states.
bool CanModifyInState(TDataSetState state);

// Raises FTblException 1085 "Dataset not in edit or insert mode" (prefixed
// with the component name when one is given) unless CanModifyInState(state).
void CheckCanModify(TDataSetState state, std::string_view component_name = {});

}  // namespace frim
