#pragma once
// TKeyMatcher: tests whether the record the given fields currently read
// matches a list of key values, for the generic Locate and Lookup. Keys are
// converted to each field's kind once, when the matcher is made, so a key
// that cannot be read as its field's type raises before any scanning.
//  - A Null (or Empty) key matches a NULL value only.
//  - Text fields (String, WideString, FixedChar, Memo) compare as text;
//    loCaseInsensitive ignores letter case, loPartialKey accepts a value
//    that begins with the key.
//  - Numbers compare by value (integers exactly), dates and times to the
//    millisecond, booleans as booleans, bytes byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/dataset_types.h"
#include "engine/dataset/field.h"
#include "engine/dataset/variant.h"

namespace frim {

class TKeyMatcher {
 public:
  // fields and values have the same length.
  TKeyMatcher(std::vector<TField*> fields, const std::vector<Variant>& values, TLocateOptions options);

  bool Matches() const;

 private:
  enum class Kind { kNull, kText, kInteger, kFloat, kDateTime, kBoolean, kBytes };
  struct Key {
    Kind kind;
    std::string text;
    std::u16string folded;  // text keys compared without regard to case
    int64_t integer = 0;
    double number = 0;
  };

  bool KeyMatches(const TField& field, const Key& key) const;

  std::vector<TField*> fields_;
  std::vector<Key> keys_;
  bool case_insensitive_;
  bool partial_;
};

// Whether values of the type compare as text.
bool IsTextFieldType(TFieldType type);

}  // namespace frim
