#pragma once
// The engine's fixed message table. Every native error code maps to one
// message; several codes share a message so that the code tells where an error
// was raised while the text stays general. Codes without an entry map to
// message 0, "Unknown error".

#include <cstdint>
#include <string_view>

namespace frim {

// Index into the message table for a native error code.
int FTblMessageIndex(int32_t native_code);
// The message text (with %s/%d directives) at an index; message 0 for an index
// outside the table.
std::string_view FTblMessageText(int message_index);
int FTblMessageCount();

}  // namespace frim
