/*
 * Converts binary and BLOB field values to and from strings. Byte fields move a buffer of DataSize
 * bytes through GetData and SetData, with the variable kind storing a two-byte little-endian
 * length first. BLOB fields pass through streams from their dataset by way of ReadBytes and
 * WriteBytes, which every other BLOB accessor calls. Memo fields add code-page conversion to and
 * from UTF-8 on top.
 */
#include "engine/dataset/blob_fields.h"

#include <vector>

#include "engine/dataset/dataset.h"
#include "engine/platform/text.h"

namespace frim {

// ===== TBytesField =====

std::string TBytesField::AsString() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  // An unset value gives an empty string.
  if (!GetData(bytes)) return std::string();
  if (DataType() == ftVarBytes) {
    // The stored length is clamped to the buffer, so a length above DataSize minus 2 cannot read
    // past it.
    const size_t length = std::min<size_t>(bytes[0] | (bytes[1] << 8), bytes.size() - 2);
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 2, length);
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TBytesField::SetAsString(const std::string& value) {
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  // Longer values are cut to Size bytes; with Size 16, a 20-byte value keeps its first 16.
  const size_t length = std::min(value.size(), static_cast<size_t>(Size()));
  size_t at = 0;
  if (DataType() == ftVarBytes) {
    bytes[0] = static_cast<uint8_t>(length & 0xFF);
    bytes[1] = static_cast<uint8_t>(length >> 8);
    at = 2;
  }
  std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  SetData(bytes);
}

// ===== TBlobField =====

std::string TBlobField::ReadBytes() const {
  if (!DataSet() || IsNull()) return std::string();
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  return stream->ReadAllAsString();
}

void TBlobField::WriteBytes(const std::string& bytes) {
  if (!DataSet()) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  // Truncating first makes a shorter value fully replace a longer old one.
  stream->SetSize(0);
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The size is found by reading the whole value.
int64_t TBlobField::BlobSize() const { return static_cast<int64_t>(ReadBytes().size()); }

std::string TBlobField::AsString() const { return ReadBytes(); }

void TBlobField::SetAsString(const std::string& value) { WriteBytes(value); }

void TBlobField::Clear() { WriteBytes(std::string()); }

void TBlobField::LoadFromStream(TStream& stream) { WriteBytes(stream.ReadAllAsString()); }

void TBlobField::SaveToStream(TStream& stream) const {
  const std::string bytes = ReadBytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string TBlobField::GetText(bool) const {
  if (IsNull()) return std::string();
  // Only the type shows, never the bytes.
  return DataType() == ftGraphic ? "(GRAPHIC)" : "(BLOB)";
}

// ===== TMemoField =====

std::string TMemoField::AsString() const { return StringToUtf8(ReadBytes()); }

void TMemoField::SetAsString(const std::string& value) { WriteBytes(Utf8ToString(value)); }

}  // namespace frim
