// PPMd (variant G) coder: prediction by partial matching with information
// inheritance, secondary escape estimation and a carry-less range coder.
// Each call builds a fresh model in its own model-memory area and frees it
// before returning, so calls never share state and may run in parallel.
// Orders run from 2 to 16 and model memory from 1 to 256 MB; the decoder must
// be given the order and memory the data were coded with. Incompressible data
// grow by about 3 %.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace frim {

// Codes one chunk with a fresh model of the given order (2..16) and model memory
// (in MB); appends the coded bytes, ending with the end-of-stream code and the
// range coder's final bytes, to `out`. False when the model memory cannot be had
// (or the parameters are out of range); `out` is then left as it was.
bool PpmdEncode(std::span<const uint8_t> input, int order, int memory_mb, std::vector<uint8_t>& out);

// Decodes one chunk coded by PpmdEncode into `output`, stopping at the
// end-of-stream code or when `output` is full. Returns the bytes written, or -1
// for data that cannot be decoded (corrupt, truncated, bad parameters). Never
// reads outside `input`, never writes outside `output`, never crashes or hangs.
int64_t PpmdDecode(std::span<const uint8_t> input, int order, int memory_mb, std::span<uint8_t> output);

}  // namespace frim
