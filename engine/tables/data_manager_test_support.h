/*
 * Test doubles and helpers for the data manager. TTestTableClient answers the data manager's mode
 * and password queries from public fields that a test sets directly, and SetReadOnly writes back
 * into the same field. The whole-file helpers open a named file in the store, make one read or
 * write, and close it again. The record helpers use the data manager's layout to build and inspect
 * raw records, touching only the record ID, the null flags and field 0.
 */
#pragma once
// For data manager tests: a dataset with settable modes and password, and
// helpers that read and write a store's files whole and build records.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/abstract_file.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_client.h"

namespace frim::testing {

class TTestTableClient : public TDataManagerClient {
 public:
  bool in_memory = false;
  bool temporary = false;
  bool read_only = false;
  bool encrypted = false;
  std::string password;

  bool InMemory() const override { return in_memory; }
  bool Temporary() const override { return temporary; }
  bool ReadOnly() const override { return read_only; }
  void SetReadOnly(bool value) override { read_only = value; }
  std::string_view Password() const override { return password; }
  bool Encrypted() const override { return encrypted; }
};

inline std::vector<uint8_t> ReadWholeFile(TAbstractPlainFileSystem& store, const std::string& name) {
  // The vector is sized from GetSize after seeking to 0, so the result holds exactly the file's
  // length, and a zero-size file gives an empty vector.
  TAbstractFile* file = store.OpenFile(name, false, false, false);
  file->SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
  file->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  store.CloseFile(file);
  return bytes;
}

inline void WriteWholeFile(TAbstractPlainFileSystem& store, const std::string& name,
                           const std::vector<uint8_t>& bytes) {
  // Opens with the first flag set, unlike ReadWholeFile, and writes at whatever position the file
  // opens at, since no SetPosition is called.
  TAbstractFile* file = store.OpenFile(name, true, false, false);
  file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  store.CloseFile(file);
}

// A record of dm's table with every field NULL but the first, an 8-byte
// integer field set to value.
inline std::vector<uint8_t> MakeRecord(const TFrimDataManager& dm, int32_t record_id, int64_t value) {
  const TRecordLayout& layout = dm.Layout();
  // Zero-filled, so every byte the loop below does not set stays 0.
  std::vector<uint8_t> record(static_cast<size_t>(layout.RecordSize()), 0);
  std::memcpy(record.data() + layout.RecordIdOffset(), &record_id, 4);
  // Null bits are packed eight to a byte, lowest bit first; for example, field 10 sets bit 2 of
  // byte 1 of the flags area.
  for (int i = 0; i < layout.FieldCount(); ++i) record[layout.NullFlagsOffset() + i / 8] |= uint8_t(1u << (i % 8));
  // Clears bit 0, field 0's flag, so only the first field reads as non-null.
  record[layout.NullFlagsOffset()] &= 0xFE;
  // Copies in host byte order and writes 8 bytes whatever width field 0 has in the layout.
  std::memcpy(record.data() + layout.FieldOffset(0), &value, 8);
  return record;
}

inline int32_t RecordIdOf(const TFrimDataManager& dm, const std::vector<uint8_t>& record) {
  int32_t id;
  // Reads back in host byte order, matching how MakeRecord stored it.
  std::memcpy(&id, record.data() + dm.Layout().RecordIdOffset(), 4);
  return id;
}

inline int64_t ValueOf(const TFrimDataManager& dm, const std::vector<uint8_t>& record) {
  int64_t value;
  std::memcpy(&value, record.data() + dm.Layout().FieldOffset(0), 8);
  return value;
}

}  // namespace frim::testing
