/*
 * Expands %s, %d and %% in a message text, taking arguments left to right through one shared
 * cursor, and copies anything it cannot expand unchanged.
 */
#include "engine/errors/message_format.h"

namespace frim {

std::string FormatArg::ToString() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  return std::to_string(std::get<int64_t>(value_));
}

std::string FormatMessage(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next_arg = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A '%' in the last position has no directive after it, so it is copied as a plain character;
    // "50%" stays "50%".
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char directive = format[i + 1];
    if (directive == '%') {
      out += '%';
      ++i;
    } else if ((directive == 's' || directive == 'd') && next_arg < args.size()) {
      out += args[next_arg++].ToString();
      ++i;
    } else {
      out += c;  // unknown directive or no argument left: keep the text as is
    }
  }
  return out;
}

}  // namespace frim
