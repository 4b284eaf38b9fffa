#include "engine/platform/secure_string.h"

#include <string.h>

namespace frim {

void WipeString(std::string& text) noexcept {
  // resize never reallocates up to the capacity; the bytes past the old
  // size may still hold an earlier, longer secret.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace frim
