/*
 * Holds a list's sort keys in priority order. A header press reorders them, Clause writes them as
 * SQL ordering text, and FirstColumn maps the leading key back to a grid column.
 */
#include "app/data/list_order.h"

#include <algorithm>
#include <cctype>

namespace brellum {

ListOrder::ListOrder(std::vector<std::string> full_fields, std::vector<SortKey> initial)
    : full_fields_(std::move(full_fields)), keys_(std::move(initial)) {}

bool ListOrder::PressColumn(int col) {
  if (col < 0 || col >= int(full_fields_.size()) || full_fields_[size_t(col)].empty()) return false;
  const std::string& field = full_fields_[size_t(col)];
  auto it = std::find_if(keys_.begin(), keys_.end(), [&](const SortKey& k) { return k.field == field; });
  if (it == keys_.end()) return false;
  SortKey key = *it;
  key.ascending = !key.ascending;
  keys_.erase(it);
  // Erase then insert at the front: [ID asc, BillTo asc] with BillTo's column pressed becomes
  // [BillTo desc, ID asc].
  keys_.insert(keys_.begin(), key);
  return true;
}

std::string ListOrder::Clause() const {
  std::string clause;
  for (const SortKey& key : keys_) {
    if (!clause.empty()) clause += ", ";
    clause += key.field;
    clause += key.ascending ? " asc" : " desc";
  }
  return clause;
}

int ListOrder::FirstColumn() const {
  if (keys_.empty()) return -1;
  auto it = std::find(full_fields_.begin(), full_fields_.end(), keys_.front().field);
  // Also -1 when SetFullFields dropped the leading field.
  return it == full_fields_.end() ? -1 : int(it - full_fields_.begin());
}

std::string NameFilterText(const char* field, char letter) {
  // The unsigned char casts keep the ctype calls defined for any byte. ('BillTo', 'h') gives
  // "BillTo like 'H%' OR BillTo like 'h%'".
  if (!std::isalpha(static_cast<unsigned char>(letter))) return kAllFilter;
  const std::string name(field);
  const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
  const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
  return name + " like '" + upper + "%' OR " + name + " like '" + lower + "%'";
}

}  // namespace brellum
