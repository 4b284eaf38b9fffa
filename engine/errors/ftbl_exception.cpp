/*
 * Builds the text of FTblException. The message is looked up by native code and formatted only
 * when arguments are given. The component name and ": " go in front when a name is given, and the
 * zero-padded code goes at the end. The two shorter constructors forward to the span one, which
 * also records the message index and the code.
 */
#include "engine/errors/ftbl_exception.h"

#include <cstdio>

#include "engine/errors/ftbl_messages.h"

namespace frim {

FTblException::FTblException(int32_t native_code, std::string_view component_name)
    : FTblException(native_code, component_name, std::span<const FormatArg>()) {}

FTblException::FTblException(int32_t native_code, std::string_view component_name,
                             std::initializer_list<FormatArg> args)
    : FTblException(native_code, component_name,
                    std::span<const FormatArg>(args.begin(), args.size())) {}

FTblException::FTblException(int32_t native_code, std::string_view component_name,
                             std::span<const FormatArg> args)
    : Exception(BuildMessage(native_code, component_name, args)),
      message_index_(FTblMessageIndex(native_code)),
      native_code_(native_code) {}

std::string FTblException::BuildMessage(int32_t native_code, std::string_view component_name,
                                        std::span<const FormatArg> args) {
  const std::string_view text = FTblMessageText(FTblMessageIndex(native_code));
  // With no arguments the table text is kept as it is, so any %s and %d stay in the message.
  std::string message = args.empty() ? std::string(text) : FormatMessage(text, args);
  if (!component_name.empty()) message = std::string(component_name) + ": " + message;

  // Width 5 with the blanks turned into zeros.
  char code[16];
  // "%5d" pads with leading blanks, which become zeros: 44 prints as "   44" and ends as "00044".
  // A code of 123456 needs no padding and prints whole.
  std::snprintf(code, sizeof(code), "%5d", static_cast<int>(native_code));
  for (char* p = code; *p; ++p) {
    if (*p == ' ') *p = '0';
  }
  return message + " - Native error: " + code;
}

}  // namespace frim
