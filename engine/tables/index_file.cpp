/*
 * Reads and writes the parts of an index file byte by byte, in host byte order through memcpy: the
 * file header, one header per index, and a check on index bodies. The name slot width and the
 * options byte depend on the file's version, so the file header is decoded first and each index
 * header is then decoded in turn, sharing an offset that advances. Decoding checks every count
 * against the bytes left and against the table layout before reading, and answers null instead of
 * throwing. Encoding throws when a name does not fit.
 */
#include "engine/tables/index_file.h"

#include <cstring>

#include "engine/platform/exception.h"

namespace frim {
namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  // Copying through a byte array avoids alignment and aliasing problems with out's storage.
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T Get(std::span<const uint8_t> bytes, size_t at) {
  // Get does no bounds check; callers must first make sure that at + sizeof(T) lies within bytes.
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

}  // namespace

// For example, version 4.4 gives 21-byte name slots and 4.5 gives 256.
size_t IndexNameSlotSize(double version) { return version <= 4.499 ? 21 : 256; }

// Version 2.2 stores the options byte; 2.19 does not.
bool IndexOptionsStored(double version) { return version > 2.199; }

std::vector<uint8_t> EncodeIndexFileHeader(const TIndexFileHeader& header) {
  std::vector<uint8_t> out;
  Put(out, header.ChangeCounter);
  Put(out, header.IndexCount);
  Put(out, header.Version);
  return out;
}

std::optional<TIndexFileHeader> DecodeIndexFileHeader(std::span<const uint8_t> bytes) {
  // Fewer than 16 bytes give null. The counter sits at offset 0, the index count at 4 and the
  // version double at 8.
  if (bytes.size() < kIndexFileHeaderSize) return std::nullopt;
  return TIndexFileHeader{Get<int32_t>(bytes, 0), Get<int32_t>(bytes, 4), Get<double>(bytes, 8)};
}

void EncodeIndexHeader(const IndexHeaderType& header, double version, std::vector<uint8_t>& out) {
  const size_t slot = IndexNameSlotSize(version);
  // The +1 is the length byte, so a 21-byte slot holds names of up to 20 characters.
  if (header.Name.size() + 1 > slot) {
    throw Exception("Error in TFrimDataManager.SaveIndexesToDisk - index name too long: " + header.Name);
  }
  const size_t name_at = out.size();
  // The slot is zero-filled, so the bytes after the name are always zero.
  out.resize(name_at + slot, 0);
  out[name_at] = static_cast<uint8_t>(header.Name.size());
  std::memcpy(out.data() + name_at + 1, header.Name.data(), header.Name.size());
  const int32_t n = header.FieldCount();
  Put(out, n);
  for (int32_t field : header.FieldNumbers) Put(out, field);
  // Example: 9 key fields need (9 + 7) / 8 = 2 bytes per flag set.
  const size_t flag_bytes = (static_cast<size_t>(n) + 7) / 8;
  for (const std::vector<uint8_t>* flags : {&header.AscendingFlags, &header.CaseInsensitiveFlags}) {
    // Each flag vector is resized to exactly flag_bytes: missing bytes are written as zero and
    // extra bytes are dropped, so the image always matches what decoding expects.
    std::vector<uint8_t> sized(*flags);
    sized.resize(flag_bytes, 0);
    out.insert(out.end(), sized.begin(), sized.end());
  }
  out.push_back(header.AllCaseInsensitive);
  out.push_back(header.AllDescending);
  if (IndexOptionsStored(version)) out.push_back(header.Options);
}

std::optional<IndexHeaderType> DecodeIndexHeader(std::span<const uint8_t> bytes, size_t& offset,
                                                 double version, const TRecordLayout& layout) {
  const size_t slot = IndexNameSlotSize(version);
  size_t at = offset;
  // Written as count <= size - at rather than at + count <= size, so a huge count cannot overflow
  // the sum.
  auto fits = [&](size_t count) { return at <= bytes.size() && count <= bytes.size() - at; };
  // The name slot plus the 4-byte field count must both be present before either is read.
  if (!fits(slot + 4)) return std::nullopt;
  IndexHeaderType h;
  const size_t name_length = bytes[at];
  // A length of zero, or one that overruns the slot, refuses the header, matching the encode rule.
  if (name_length == 0 || name_length + 1 > slot) return std::nullopt;
  h.Name.assign(reinterpret_cast<const char*>(bytes.data() + at + 1), name_length);
  at += slot;
  const int32_t n = Get<int32_t>(bytes, at);
  at += 4;
  const int64_t fields_plus_one = static_cast<int64_t>(layout.FieldCount()) + 1;
  // The bound is computed in 64 bits. Example: a 3-field layout allows n up to 4 * 4 * 10 = 160.
  if (n <= 0 || n > fields_plus_one * fields_plus_one * 10) return std::nullopt;
  const size_t flag_bytes = (static_cast<size_t>(n) + 7) / 8;
  // Example: n = 3 at version 4 needs 12 + 2 + 2 + 1 = 17 more bytes.
  const size_t rest = static_cast<size_t>(n) * 4 + 2 * flag_bytes + 2 + (IndexOptionsStored(version) ? 1 : 0);
  if (!fits(rest)) return std::nullopt;
  for (int32_t i = 0; i < n; ++i, at += 4) {
    const int32_t field = Get<int32_t>(bytes, at);
    // The record-ID key field -1 is accepted without any layout lookup.
    if (field != kRecordIdKeyField) {
      // A key field the comparer cannot read would make the index unusable.
      if (field < 0 || field >= layout.FieldCount() || !FieldTypeTraits(layout.Field(field).Type).Indexable) {
        return std::nullopt;
      }
    }
    h.FieldNumbers.push_back(field);
  }
  h.AscendingFlags.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + flag_bytes));
  at += flag_bytes;
  h.CaseInsensitiveFlags.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + flag_bytes));
  at += flag_bytes;
  h.AllCaseInsensitive = bytes[at++];
  h.AllDescending = bytes[at++];
  if (IndexOptionsStored(version)) h.Options = bytes[at++];
  // The caller's offset moves only on success, so a refused header leaves it where it was.
  offset = at;
  return h;
}

bool IsRecordPermutation(std::span<const int32_t> body, int32_t record_count) {
  // A negative count, or a body whose size differs from the count, is refused at once.
  if (record_count < 0 || body.size() != static_cast<size_t>(record_count)) return false;
  std::vector<bool> seen(static_cast<size_t>(record_count), false);
  for (int32_t n : body) {
    // The seen table catches duplicates; together with the size check, that proves each number
    // appears exactly once.
    if (n < 0 || n >= record_count || seen[static_cast<size_t>(n)]) return false;
    seen[static_cast<size_t>(n)] = true;
  }
  return true;
}

}  // namespace frim
