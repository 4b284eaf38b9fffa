/*
 * Keeps a dataset's index definitions as owned entries and finds them by name without regard to
 * case, or by the fields they cover. Add and Find both rely on IndexOf's linear scan, so a
 * duplicate is refused when it is added and a lookup returns the first match.
 */
#include "engine/dataset/index_defs.h"

#include "engine/dataset/db_error.h"
#include "engine/dataset/name_compare.h"

namespace frim {

std::vector<std::string> TIndexDef::FieldList() const { return SplitNames(fields_); }

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // Checked before insertion, so a name that differs from an existing one only in letter case is
  // refused too.
  if (IndexOf(name) >= 0) DatabaseError("Duplicate index name '" + name + "'");
  items_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  return *items_.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(items_[i]->Name(), name)) return i;
  }
  return -1;
}

TIndexDef& TIndexDefs::Find(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(dberr::IndexNotFound(name));
  return *items_[i];
}

const TIndexDef& TIndexDefs::Find(const std::string& name) const {
  // Reuses the non-const lookup, which only reads the list.
  return const_cast<TIndexDefs*>(this)->Find(name);
}

const TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) const {
  const std::vector<std::string> wanted = SplitNames(fields);
  if (wanted.empty()) return nullptr;
  const TIndexDef* prefix_match = nullptr;
  for (const auto& def : items_) {
    if (case_insensitive && !def->Options().Contains(ixCaseInsensitive)) continue;
    const std::vector<std::string> have = def->FieldList();
    if (have.size() < wanted.size()) continue;
    bool starts = true;
    for (size_t i = 0; i < wanted.size() && starts; ++i) starts = SameName(have[i], wanted[i]);
    if (!starts) continue;
    // An exact match wins even after a prefix match: asking for "a" with indexes "A;B" then "A"
    // first remembers "A;B" and then returns "A".
    if (have.size() == wanted.size()) return def.get();
    if (!prefix_match) prefix_match = def.get();
  }
  return prefix_match;
}

}  // namespace frim
