#pragma once
// Comparison and splitting of names (fields, indexes, parameters), which the
// layer treats without regard to letter case. Names are ASCII in practice;
// other bytes compare as they are.

#include <string>
#include <string_view>
#include <vector>

namespace frim {

bool SameName(std::string_view a, std::string_view b);

// Splits "A;B; C" into trimmed names; empty names are dropped. The separator
// is ';' and, for callers that pass it, ','.
std::vector<std::string> SplitNames(std::string_view list, bool comma_too = false);

}  // namespace frim
