/*
 * Holds the helper that throws EDatabaseError and the builders for messages that include a name.
 * Names are inserted exactly as given, with no quoting or escaping, so the tests can compare whole
 * message strings.
 */
#include "engine/dataset/db_error.h"

namespace frim {

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

namespace dberr {

std::string FieldNotFound(const std::string& name) { return "Field '" + name + "' not found"; }
std::string FieldRequired(const std::string& name) { return "Field '" + name + "' must have a value"; }
std::string FieldReadOnly(const std::string& name) { return "Field '" + name + "' cannot be modified"; }
std::string FieldAccess(const std::string& name, const std::string& type) {
  return "Cannot access field '" + name + "' as type " + type;
}
std::string DuplicateFieldName(const std::string& name) { return "Duplicate field name '" + name + "'"; }
std::string IndexNotFound(const std::string& name) { return "Index '" + name + "' not found"; }
std::string ParamNotFound(const std::string& name) { return "Parameter '" + name + "' not found"; }

}  // namespace dberr
}  // namespace frim
