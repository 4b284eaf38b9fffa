#pragma once
// A small, type-safe printf-like formatter for the engine's message texts.
//
// Only the directives the message table uses are understood: %s and %d, and
// %% for a literal percent sign. Formatting never fails: an argument of the
// other kind is written in its own form (a number for %s, the text for %d), a
// directive without an argument is left in the text as it stands, and so is
// any directive this formatter does not know. Extra arguments are ignored.

#include <cstdint>
#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace frim {

// One argument: a text or a whole number. Any integer type (and bool, as 0/1)
// or string-like value converts implicitly, so call sites can write
// {name, 42, flag} without casts.
class FormatArg {
 public:
  template <typename T>
    requires std::integral<T>
  FormatArg(T value) : value_(static_cast<int64_t>(value)) {}
  FormatArg(std::string value) : value_(std::move(value)) {}
  FormatArg(std::string_view value) : value_(std::string(value)) {}
  FormatArg(const char* value) : value_(std::string(value ? value : "")) {}

  bool IsText() const { return std::holds_alternative<std::string>(value_); }
  // The value as text: the string itself, or the number in decimal.
  std::string ToString() const;

 private:
  std::variant<std::string, int64_t> value_;
};

// Replaces the directives of `format` by the arguments in order.
std::string FormatMessage(std::string_view format, std::span<const FormatArg> args);

}  // namespace frim
