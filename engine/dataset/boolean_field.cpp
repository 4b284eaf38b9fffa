/*
 * Maps the field's stored 16-bit value to a bool and to display text taken from a "true;false"
 * pair. Reading text gives the true or false text, or an empty string when the field is null.
 * Writing text trims spaces and tabs, clears the field when nothing is left, and otherwise accepts
 * "1", "0" or a case-insensitive prefix of either display text, testing the true text first.
 */
#include "engine/dataset/boolean_field.h"

#include "engine/platform/text.h"

namespace frim {
namespace {

// Whether `text` (not empty) begins `candidate`, ignoring letter case.
bool IsPrefixOf(const std::string& text, const std::string& candidate) {
  if (text.empty() || text.size() > candidate.size()) return false;
  return AnsiSameText(text, candidate.substr(0, text.size()));
}

}  // namespace

void TBooleanField::SetDisplayValues(const std::string& values) {
  display_values_ = values;
  const size_t semicolon = values.find(';');
  true_text_ = values.substr(0, semicolon);
  // With no ';' the whole string becomes the true text and the false text is empty, so only the
  // true text and "0" can then set the field from text.
  false_text_ = semicolon == std::string::npos ? std::string() : values.substr(semicolon + 1);
}

bool TBooleanField::AsBoolean() const {
  uint16_t v;
  ReadNative(v);
  return v != 0;
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return std::string();
  return AsBoolean() ? true_text_ : false_text_;
}

void TBooleanField::SetAsBoolean(bool value) { WriteNative(static_cast<uint16_t>(value ? 1 : 0)); }

void TBooleanField::SetAsString(const std::string& value) {
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    Clear();
    return;
  }
  const std::string text = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  // The true text is tested first, so a prefix shared by both texts sets true; e.g. with "On;Off"
  // the input "o" sets true.
  if (text == "1" || IsPrefixOf(text, true_text_)) {
    SetAsBoolean(true);
  } else if (text == "0" || IsPrefixOf(text, false_text_)) {
    SetAsBoolean(false);
  } else {
    InvalidText(text, "boolean");
  }
}

}  // namespace frim
