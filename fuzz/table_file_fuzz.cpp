// libFuzzer target for the table file loader.
//
// The input is a whole T.dat, put into a memory store beside an empty T.idx
// and empty BLOB files. Opening it must either be refused with an error or
// give a table whose every record reads, that takes a new record, loses its
// first one and closes again; nothing may crash or read out of bounds.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/memory_file_system.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/table_stores.h"

namespace {

class FuzzClient : public frim::TDataManagerClient {
 public:
  bool InMemory() const override { return false; }
  bool ReadOnly() const override { return read_only_; }
  void SetReadOnly(bool read_only) override { read_only_ = read_only; }
  std::string_view Password() const override { return "fuzz"; }

 private:
  bool read_only_ = false;
};

void PutFile(frim::TAbstractPlainFileSystem& store, const std::string& name, const uint8_t* data, size_t size) {
  frim::TAbstractFile* file = store.OpenFile(name, true, false, false);
  if (size > 0) file->WriteBuffer(data, static_cast<int64_t>(size));
  store.CloseFile(file);
}

void Exercise(frim::TFrimDataManager& dm) {
  std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
  for (int32_t n = 0; n < dm.RecordCount(); ++n) dm.ReadRecord(n, record);
  if (dm.ReadOnly()) return;
  std::fill(record.begin(), record.end(), 0);
  const int32_t id = dm.Header().LastAutoIncValue + 1;
  std::memcpy(record.data() + dm.Layout().RecordIdOffset(), &id, 4);
  dm.Add(record);
  dm.qzDeleteRecord(-1, 0);
  dm.FlushBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    frim::TFrimDataManager::SetPasswordCheckTime(0);
    return true;
  }();
  (void)configured;
  if (size > (1u << 20)) return 0;
  frim::TMemoryPlainFileSystem store("fuzz");
  frim::TPlainTableFileStores stores(store);
  PutFile(store, "T.dat", data, size);
  PutFile(store, "T.idx", nullptr, 0);
  PutFile(store, "T.bif", nullptr, 0);
  PutFile(store, "T.bdf", nullptr, 0);
  FuzzClient client;
  frim::TFrimDataManager& dm = frim::qzGetDataManager("T", &stores);
  try {
    if (dm.ConnectDataset(client) == frim::kOpenOk) {
      try {
        Exercise(dm);
      } catch (const frim::Exception&) {
      }
      frim::qzDisconnectDataset(dm, client);
    } else {
      frim::qzReleaseDataManager(dm);
    }
  } catch (const frim::Exception&) {
    frim::qzReleaseDataManager(dm);
  }
  frim::qzFreeAllDataManagers();
  return 0;
}
