#pragma once

#include <string>
#include <vector>

namespace brellum {

// The sort order of a list: (field, ascending) pairs, one for each named
// field of the list's full field list (seven slots by grid column position,
// padded with empty names).
struct SortKey {
  std::string field;
  bool ascending = true;
  bool operator==(const SortKey&) const = default;
};

class ListOrder {
 public:
  ListOrder(std::vector<std::string> full_fields, std::vector<SortKey> initial);

  const std::vector<SortKey>& Keys() const { return keys_; }
  const std::vector<std::string>& FullFields() const { return full_fields_; }
  // The fields by grid column, when the columns shown change; the sort
  // order keeps every field.
  void SetFullFields(std::vector<std::string> full_fields) { full_fields_ = std::move(full_fields); }

  // A press on the header of column `col`: the first pair's flag flips when
  // it is that column's field; otherwise that pair moves to the front with
  // its flag flipped and the others keep their order. False (and nothing
  // changes) when no field sits at that position.
  bool PressColumn(int col);

  // "ID asc, BillTo asc": built from the fixed field names only.
  std::string Clause() const;

  // The grid column of the first sort field (-1 when none) and its direction.
  int FirstColumn() const;
  bool FirstAscending() const { return keys_.empty() || keys_.front().ascending; }

 private:
  std::vector<std::string> full_fields_;
  std::vector<SortKey> keys_;
};

// The filter text of a name filter: for a letter 'A'..'Z' the records whose
// `field` starts with it in either case; for no letter (ALL) every record.
std::string NameFilterText(const char* field, char letter);
// The filter every list starts from.
inline constexpr char kAllFilter[] = "ID is not NULL";

}  // namespace brellum
