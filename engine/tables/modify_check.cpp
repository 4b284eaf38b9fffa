/*
 * Accepts writes to field values only in the six states listed in the switch, and otherwise raises
 * native error 1085 carrying the component name.
 */
#include "engine/tables/modify_check.h"

#include "engine/errors/ftbl_exception.h"

namespace frim {

bool CanModifyInState(TDataSetState state) {
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

void CheckCanModify(TDataSetState state, std::string_view component_name) {
  if (!CanModifyInState(state)) throw FTblException(1085, component_name);
}

}  // namespace frim
