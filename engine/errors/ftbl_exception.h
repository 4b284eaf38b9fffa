#pragma once
// FTblException: the error of the engine's SQL and component layers. It carries
// a native error code, and its message comes from the fixed message table:
//
//   [<component name>: ]<message, formatted with the arguments> - Native error: 01088
//
// The component prefix is written only when a non-empty name is given; the code
// is written with at least five digits, padded with zeros.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/errors/message_format.h"

namespace frim {

class FTblException : public Exception {
 public:
  // The table's text for the code, directives left unfilled.
  FTblException(int32_t native_code, std::string_view component_name);
  // The table's text formatted with the arguments (%s, %d in order).
  FTblException(int32_t native_code, std::string_view component_name,
                std::span<const FormatArg> args);
  FTblException(int32_t native_code, std::string_view component_name,
                std::initializer_list<FormatArg> args);

  int MessageIndex() const { return message_index_; }
  int32_t NativeErrorCode() const { return native_code_; }

  // The full message text as the constructors build it.
  static std::string BuildMessage(int32_t native_code, std::string_view component_name,
                                  std::span<const FormatArg> args);

 private:
  int message_index_;
  int32_t native_code_;
};

}  // namespace frim
