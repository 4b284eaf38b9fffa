#pragma once
// Wiping secrets (passwords) from memory before their buffer is released, so
// that they do not linger in freed heap blocks.

#include <string>

namespace frim {

// Overwrites every byte the string's buffer holds (its whole capacity) and
// leaves the string empty.
void WipeString(std::string& text) noexcept;

}  // namespace frim
