#pragma once
// The table header and the field headers at the start of T.dat, in the
// current layout (version 4.5: 284-byte header, 267-byte field headers) and
// the old one (below 4.49: 56-byte header, 32-byte field headers), encoded
// and decoded byte for byte. Integers are little-endian.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tables/field_def.h"

namespace frim {

inline constexpr double kCurrentTableVersion = 4.5;
inline constexpr int32_t kTableHeaderSize = 284;
inline constexpr int32_t kOldTableHeaderSize = 56;
inline constexpr int32_t kFieldHeaderSize = 267;
inline constexpr int32_t kOldFieldHeaderSize = 32;
// Where the old layout keeps the version; the version detection reads here first.
inline constexpr int64_t kOldVersionOffset = 40;
inline constexpr int64_t kVersionOffset = 268;

struct TTableHeader {
  int32_t LastAutoIncValue = 0;
  std::string AutoIncFieldName;  // the record-ID column's name
  int32_t FieldCount = 0;
  int32_t RecordCount = 0;
  double Version = kCurrentTableVersion;
  uint8_t RecordIdVisibility = kRecordIdHidden;
  uint8_t BLOBCompression = 0;
  uint8_t Encrypted = 0;
  int32_t ChangeCounter = 0;
};

// Below 4.49 the table uses the narrow name slots.
constexpr bool IsOldTableLayout(double version) { return version < 4.49; }
constexpr int32_t TableHeaderSize(double version) {
  return IsOldTableLayout(version) ? kOldTableHeaderSize : kTableHeaderSize;
}
constexpr int32_t FieldHeaderSize(double version) {
  return IsOldTableLayout(version) ? kOldFieldHeaderSize : kFieldHeaderSize;
}

// The version a table file declares, from the double at offset 40 and (when
// the file is longer than 272 bytes) the one at offset 268: a plausible old
// version at 40 wins, then a 4.5 at 268, else 2.1.
double DetectTableVersion(double at_old_offset, bool has_current_offset, double at_current_offset);

// The header image in the layout of header.Version; names longer than the
// slot are cut. The reserved byte carries the change counter's low byte.
std::vector<uint8_t> EncodeTableHeader(const TTableHeader& header);
// bytes must hold TableHeaderSize(version) bytes; the version is read back
// from its own place in that layout.
TTableHeader DecodeTableHeader(std::span<const uint8_t> bytes, double version);

std::vector<uint8_t> EncodeFieldHeader(const TFieldHeader& field, double version);
// bytes must hold FieldHeaderSize(version) bytes. The type byte is taken as
// it is; judging it is the caller's job.
TFieldHeader DecodeFieldHeader(std::span<const uint8_t> bytes, double version);

// Writes "4.50"-style text: two decimals, "." whatever the locale.
std::string FormatVersion(double version);

}  // namespace frim
