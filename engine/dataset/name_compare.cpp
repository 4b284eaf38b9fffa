/*
 * Compares names and splits name lists without regard to ASCII letter case. SplitNames feeds index
 * and field lookups the trimmed names that SameName then compares.
 */
#include "engine/dataset/name_compare.h"

namespace frim {
namespace {

// Only ASCII letters are lowered; bytes of multibyte characters must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> SplitNames(std::string_view list, bool comma_too) {
  std::vector<std::string> names;
  size_t start = 0;
  // Runs one step past the end so the last part, which has no separator after it, is also taken.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ';' && !(comma_too && list[i] == ',')) continue;
    std::string_view part = list.substr(start, i - start);
    while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    // Example: "A;; B ;" gives ["A", "B"]; a list of blanks and separators gives an empty vector.
    if (!part.empty()) names.emplace_back(part);
    start = i + 1;
  }
  return names;
}

}  // namespace frim
