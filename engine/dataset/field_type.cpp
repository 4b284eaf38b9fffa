/*
 * Gives each field type's name for messages from the shared traits table.
 */
#include "engine/dataset/field_type.h"

namespace frim {

const char* FieldTypeName(TFieldType type) { return FieldTypeTraits(type).Name; }

}  // namespace frim
