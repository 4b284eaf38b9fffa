/*
 * Turns the table header and field headers into fixed-size byte images and back, using either the
 * narrow old layout or the wide current one depending on the version. Writer fills a zeroed buffer
 * of the layout's size, so every skipped or unwritten byte stays zero. Reader first checks that
 * the span holds that size, then reads from a running position. Each encoder and its decoder walk
 * the same items in the same order, so a change to one must be mirrored in the other.
 * DetectTableVersion picks the version that selects the layout, and FormatVersion renders a
 * version as text.
 */
#include "engine/tables/table_header.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/platform/exception.h"

namespace frim {
namespace {

constexpr int32_t kNameSlot = 256;
constexpr int32_t kOldNameSlot = 24;
constexpr int32_t kFieldNameSlot = 256;
constexpr int32_t kOldFieldNameSlot = 21;

class Writer {
 public:
  // The buffer is sized and zeroed up front, and Name and Skip only move the position, so the
  // bytes they pass over stay zero.
  explicit Writer(size_t size) : bytes_(size, 0) {}
  void Int32(int32_t v) { Raw(&v, 4); }
  void Double(double v) { Raw(&v, 8); }
  void Byte(uint8_t v) { Raw(&v, 1); }
  void Skip(size_t n) { pos_ += n; }
  // Length byte, then the characters, the rest of the slot zero.
  void Name(const std::string& name, size_t slot) {
    // At most slot-1 characters fit after the length byte: a 40-character name in the 21-byte old
    // field slot keeps 20.
    const size_t n = std::min(name.size(), slot - 1);
    Byte(static_cast<uint8_t>(n));
    std::memcpy(bytes_.data() + pos_, name.data(), n);
    // Advances past the whole slot whatever the name's length, so the next item always starts at
    // the same offset.
    pos_ += slot - 1;
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  // The files are little-endian like every machine this runs on.
  void Raw(const void* p, size_t n) {
    std::memcpy(bytes_.data() + pos_, p, n);
    pos_ += n;
  }
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t size) : bytes_(bytes) {
    // The size is checked once here; later reads rely on the layout's items adding up to exactly
    // that size.
    if (bytes.size() < size) throw Exception("TAbstractFile.ReadBuffer - Stream read error");
  }
  int32_t Int32() { int32_t v; Raw(&v, 4); return v; }
  double Double() { double v; Raw(&v, 8); return v; }
  uint8_t Byte() { uint8_t v; Raw(&v, 1); return v; }
  void Skip(size_t n) { pos_ += n; }
  // A length byte beyond the slot would read the next item as text; the
  // slot bounds it.
  std::string Name(size_t slot) {
    const size_t n = std::min<size_t>(Byte(), slot - 1);
    std::string name(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += slot - 1;
    return name;
  }

 private:
  void Raw(void* p, size_t n) {
    std::memcpy(p, bytes_.data() + pos_, n);
    pos_ += n;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

double DetectTableVersion(double at_old_offset, bool has_current_offset, double at_current_offset) {
  // An old-offset value counts when it lies above 1.11 (exclusive) and below 4.501, so a 4.5
  // stored at offset 40 is taken too.
  if (at_old_offset > 1.11 && at_old_offset < kCurrentTableVersion + 0.001) return at_old_offset;
  // At offset 268 only values from just above 4.499 to just above 4.5 count; 4.499 itself does
  // not.
  if (has_current_offset && at_current_offset > 4.499 && at_current_offset < kCurrentTableVersion + 0.001) {
    return at_current_offset;
  }
  // Anything else falls back to 2.1, which selects the old layout.
  return 2.1;
}

std::vector<uint8_t> EncodeTableHeader(const TTableHeader& h) {
  const bool old = IsOldTableLayout(h.Version);
  Writer w(static_cast<size_t>(TableHeaderSize(h.Version)));
  w.Int32(h.LastAutoIncValue);
  w.Name(h.AutoIncFieldName, old ? kOldNameSlot : kNameSlot);
  w.Int32(h.FieldCount);
  w.Int32(h.RecordCount);
  // In the old layout four reserved bytes after the record count put the version at offset 40 (4 +
  // 24 + 4 + 4 + 4). In the current layout the version follows directly at 268 (4 + 256 + 4 + 4).
  if (old) w.Skip(4);
  w.Double(h.Version);
  w.Byte(h.RecordIdVisibility);
  w.Byte(h.BLOBCompression);
  w.Byte(h.Encrypted);
  // The reserved byte before the counter repeats its low byte: a counter of 0x00010205 writes 0x05
  // here.
  w.Byte(static_cast<uint8_t>(h.ChangeCounter & 0xFF));
  w.Int32(h.ChangeCounter);
  return w.Take();
}

TTableHeader DecodeTableHeader(std::span<const uint8_t> bytes, double version) {
  const bool old = IsOldTableLayout(version);
  Reader r(bytes, static_cast<size_t>(TableHeaderSize(version)));
  TTableHeader h;
  h.LastAutoIncValue = r.Int32();
  h.AutoIncFieldName = r.Name(old ? kOldNameSlot : kNameSlot);
  h.FieldCount = r.Int32();
  h.RecordCount = r.Int32();
  if (old) r.Skip(4);
  h.Version = r.Double();
  h.RecordIdVisibility = r.Byte();
  h.BLOBCompression = r.Byte();
  h.Encrypted = r.Byte();
  // The reserved copy of the counter's low byte is skipped; the full Int32 that follows is the
  // value kept.
  r.Skip(1);
  h.ChangeCounter = r.Int32();
  return h;
}

std::vector<uint8_t> EncodeFieldHeader(const TFieldHeader& field, double version) {
  Writer w(static_cast<size_t>(FieldHeaderSize(version)));
  w.Name(field.Name, IsOldTableLayout(version) ? kOldFieldNameSlot : kFieldNameSlot);
  w.Byte(static_cast<uint8_t>(field.Type));
  // The two bytes between type and size stay zero, so size lands at 259 in the current layout and
  // at 24 in the old one.
  w.Skip(2);
  w.Int32(field.Size);
  w.Byte(field.Required ? 1 : 0);
  return w.Take();
}

TFieldHeader DecodeFieldHeader(std::span<const uint8_t> bytes, double version) {
  Reader r(bytes, static_cast<size_t>(FieldHeaderSize(version)));
  TFieldHeader f;
  f.Name = r.Name(IsOldTableLayout(version) ? kOldFieldNameSlot : kFieldNameSlot);
  f.Type = static_cast<TFieldType>(r.Byte());
  r.Skip(2);
  f.Size = r.Int32();
  f.Required = r.Byte() != 0;
  return f;
}

std::string FormatVersion(double version) {
  // Locale-free: %.2f would follow LC_NUMERIC.
  if (std::isnan(version)) return "nan";
  const bool negative = version < 0;
  // Works in whole hundredths: 4.5005 becomes 450.05, rounds to 450 and is printed as 4 and 50.
  const double rounded = std::round(std::fabs(version) * 100.0);
  // Infinities and magnitudes over 1e15 hundredths are written as inf, with a minus sign for
  // negative values.
  if (!std::isfinite(rounded) || rounded > 1e15) return negative ? "-inf" : "inf";
  const auto cents = static_cast<long long>(rounded);
  char text[40];
  // %02lld pads the hundredths: 1.0 gives 100 hundredths, printed as "1.00".
  std::snprintf(text, sizeof text, "%s%lld.%02lld", negative ? "-" : "", cents / 100, cents % 100);
  return text;
}

}  // namespace frim
