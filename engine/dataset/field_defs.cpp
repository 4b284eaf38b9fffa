/*
 * Keeps field definitions in the order they were added, numbering each from 1. It finds them by
 * name using SameName and raises EDatabaseError for an empty, repeated or missing name.
 */
#include "engine/dataset/field_defs.h"

#include "engine/dataset/db_error.h"
#include "engine/dataset/name_compare.h"

namespace frim {

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError("Field name missing");
  if (IndexOf(name) >= 0) DatabaseError(dberr::DuplicateFieldName(name));
  // The number is taken before the push, so the third definition gets 3.
  items_.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  return *items_.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(items_[i]->Name(), name)) return i;
  }
  return -1;
}

TFieldDef& TFieldDefs::Find(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(dberr::FieldNotFound(name));
  return *items_[i];
}

const TFieldDef& TFieldDefs::Find(const std::string& name) const {
  // The const overload reuses the non-const lookup, which changes nothing.
  return const_cast<TFieldDefs*>(this)->Find(name);
}

}  // namespace frim
