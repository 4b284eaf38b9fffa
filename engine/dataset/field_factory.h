#pragma once
// CreateField: a field object of the class that suits a field type, as a
// dataset creates its default fields.

#include <memory>
#include <string>

#include "engine/dataset/field.h"

namespace frim {

// Raises EDatabaseError for types no field class handles (ftUnknown, ftCursor).
std::unique_ptr<TField> CreateField(TFieldType type, const std::string& name, int size = 0);

}  // namespace frim
