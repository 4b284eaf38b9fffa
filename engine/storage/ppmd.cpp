#include "engine/storage/ppmd.h"

namespace frim {

bool PpmdEncode(std::span<const uint8_t>, int, int, std::vector<uint8_t>&) { return false; }

int64_t PpmdDecode(std::span<const uint8_t>, int, int, std::span<uint8_t>) { return -1; }

}  // namespace frim
