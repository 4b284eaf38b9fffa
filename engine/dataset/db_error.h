#pragma once
// EDatabaseError: the dataset layer's error. Raised for misuse of a dataset
// (closed, wrong state, unknown field, missing required value) and by the
// engine for key violations, so that a dataset's OnPostError handler sees them.

#include <string>

#include "engine/platform/exception.h"

namespace frim {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Throws EDatabaseError with the text.
[[noreturn]] void DatabaseError(const std::string& message);

// The layer's message texts, so callers and tests share one spelling.
namespace dberr {
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kBookmarkInvalid = "Invalid bookmark";
inline constexpr const char* kNoBlobStream = "The dataset does not support BLOB streams";

std::string FieldNotFound(const std::string& name);         // Field 'X' not found
std::string FieldRequired(const std::string& name);         // Field 'X' must have a value
std::string FieldReadOnly(const std::string& name);         // Field 'X' cannot be modified
std::string FieldAccess(const std::string& name, const std::string& type);
std::string DuplicateFieldName(const std::string& name);
std::string IndexNotFound(const std::string& name);
std::string ParamNotFound(const std::string& name);
}  // namespace dberr

}  // namespace frim
