#pragma once
// Row comparisons and name lists shared by the algebra nodes and the
// result cursor (they sort, merge and group rows the same way).

#include <cstddef>
#include <string>
#include <vector>

#include "engine/sql/sql_value.h"

namespace frim {

// Order of two values for sorting and merging: NULL first, two NULLs equal.
int OrderOf(const Value& a, const Value& b);
// Order of the first `count` values of two rows.
int CompareRows(const std::vector<Value>& a, const std::vector<Value>& b, size_t count);
// Field names as one ';'-separated list.
std::string JoinNames(const std::vector<std::string>& names);

}  // namespace frim
