/*
 * Serves one table's files (the .dat record file, the .idx index file and the .bif and .bdf BLOB
 * files) to every dataset connected to it. The first dataset to connect opens the table with its
 * password, store mode and read-only flag, and later datasets must agree with them. Opening reads
 * and checks the header and fields, checks the password, converts older formats and builds the
 * index and BLOB components from replaceable process-wide factories. Record changes go to a cache
 * and a buffer log, and FlushBuffers writes them together with the headers in one store commit.
 * CatchUp reloads the table when the store shows another program's change, dropping unflushed
 * state, and a process-wide registry hands out one manager per table name and store set.
 */
#include "engine/tables/data_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/hooks.h"
#include "engine/platform/secure_string.h"
#include "engine/platform/system.h"
#include "engine/platform/text.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/buffer_log.h"
#include "engine/storage/checksums.h"
#include "engine/storage/cipher.h"
#include "engine/storage/records_array.h"
#include "engine/storage/store_errors.h"
#include "engine/tables/blob_maintenance.h"
#include "engine/tables/table_indexes.h"

namespace frim {
namespace {

// Extensions of the table's record file, index file and two BLOB files.
constexpr std::string_view kDat = ".dat";
constexpr std::string_view kIdx = ".idx";
constexpr std::string_view kBif = ".bif";
constexpr std::string_view kBdf = ".bdf";
// Passwords taken from a dataset are cut to this many characters.
constexpr size_t kMaxPasswordLength = 255;
constexpr size_t kMaxNameLength = 253;
// Size of the CRC text in a record's slot: a length byte precedes up to this many characters.
constexpr size_t kMaxCrcTextLength = 12;
// Tables below this version are converted when they are opened.
constexpr double kConvertBelowVersion = 2.199;

// The index and BLOB factories that managers use when their components are made. Both are guarded
// by mutex, and an empty factory means the default class.
struct Components {
  std::mutex mutex;
  TFrimDataManager::IndexFactory index_factory;
  TFrimDataManager::BLOBFactory blob_factory;
};

Components& TableComponents() {
  static Components components;
  return components;
}

// Least time, in milliseconds, that each password check spends. It is atomic because it may be set
// while another thread checks a password.
std::atomic<uint64_t> password_check_ms{256};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }


// Bytes below space, and DEL, count as control characters. The char is widened through unsigned
// char, so bytes of 128 and up are not control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7F'; }

// Names may not carry a period, brackets, or blanks and control characters
// at either end. Index names keep to the rules of table names as well (no
// separator or control character anywhere), so that every stored index can
// be listed and named again on one line.
bool IsValidName(std::string_view name, bool index) {
  // For example, "a.b" and "[x]" fail here, and " x" fails the end rule below. An empty name
  // passes this function; CheckName refuses it for indexes.
  if (name.find_first_of(".[]") != std::string_view::npos) return false;
  if (index && (name.find_first_of("/\\") != std::string_view::npos ||
                std::any_of(name.begin(), name.end(), IsControl))) {
    return false;
  }
  if (name.empty()) return true;
  // The first and last bytes must be above space. Bytes of 128 and up pass because they are
  // compared as unsigned.
  return static_cast<unsigned char>(name.front()) > ' ' && static_cast<unsigned char>(name.back()) > ' ';
}

[[noreturn]] void InvalidName(const char* kind, std::string_view name) {
  throw Exception(std::string("Invalid ") + kind + " name " + Quoted(name) + ". " +
                  "Make sure that the name doen't contain a period (.)," +
                  "bracket ([]) leading or trailing space, or non-printable " +
                  "character such as a carriage return");
}

// Checks the length first, then refuses an empty index name, then applies the character rules. An
// empty field name passes here, and CreateTable refuses it for stored fields.
void CheckName(const std::string& name, bool index) {
  const char* kind = index ? "index" : "field";
  if (name.size() > kMaxNameLength) {
    throw Exception(std::string(index ? "Index" : "Field") + " name must have <= " +
                    std::to_string(kMaxNameLength) + " chars. Please shorten " + kind + " name " +
                    Quoted(name));
  }
  if (index && name.empty()) {
    throw Exception("Index name cannot be not blank. Please set non-blank index name.");
  }
  if (!IsValidName(name, index)) InvalidName(kind, name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide settings

void TFrimDataManager::SetIndexFactory(IndexFactory factory) {
  std::lock_guard<std::mutex> lock(TableComponents().mutex);
  TableComponents().index_factory = std::move(factory);
}

void TFrimDataManager::SetBLOBFactory(BLOBFactory factory) {
  std::lock_guard<std::mutex> lock(TableComponents().mutex);
  TableComponents().blob_factory = std::move(factory);
}

// A value of 0 still runs one encode and decode round per check, because the loop tests the time
// after each round.
void TFrimDataManager::SetPasswordCheckTime(uint64_t milliseconds) { password_check_ms = milliseconds; }

void CheckTableName(std::string_view name) {
  // Each table is files "NAME.ext" in the database's root: a separator or
  // ".." would put them elsewhere, and a name of blanks and dots (or one
  // ending in a dot, "NAME..ext") leaves files whose name gives no table back.
  const bool names_a_file = name.find_first_not_of(" .\t") != std::string_view::npos && name.back() != '.' &&
                            name.find_first_of("/\\") == std::string_view::npos &&
                            name.find("..") == std::string_view::npos &&
                            std::none_of(name.begin(), name.end(), IsControl);
  // For example, " . " fails the first test, "a." fails the second, "x/y" the third and "a..b" the
  // fourth, while "a.b" is accepted.
  if (!names_a_file) InvalidName("table", name);
}

// Applies only the character rules to an index name, without CheckName's length and non-empty
// checks.
void CheckIndexName(const std::string& name) {
  if (!IsValidName(name, true)) InvalidName("index", name);
}

// Drops everything from the last period. "Orders.dat" gives "Orders" and "a.b.c" gives "a.b"; a
// name without a period is kept whole.
std::string StripTableExtension(std::string_view table_name) {
  const size_t dot = table_name.rfind('.');
  return std::string(dot == std::string_view::npos ? table_name : table_name.substr(0, dot));
}

// ---------------------------------------------------------------------------
// Life

TFrimDataManager::TFrimDataManager(std::string table_name, TTableFileStores& stores)
    : table_name_(std::move(table_name)), stores_(stores) {}

// Holds the lock while closing, so no other call sees a half-closed table. The files are closed
// and the password wiped even when CloseTable raises.
TFrimDataManager::~TFrimDataManager() {
  Guard lock(lock_);
  try {
    CloseTable();
  } catch (const std::exception&) {
    // Destruction cannot report; CloseTable already told the user.
  }
  CloseFiles();
  WipePassword();
}

// Also drops the cipher made from the password, so the next encryption builds a new one from
// whatever password_ then holds.
void TFrimDataManager::WipePassword() {
  WipeString(password_);
  cipher_.reset();
}

// Copies the factories under the mutex and calls them outside it, so a factory that sets factories
// does not deadlock on the non-recursive mutex. Indexes always exist afterwards, and BLOB storage
// only when has_blob_fields_ is set. The fields must therefore be known, from the header read or
// from CreateTable, before this runs.
void TFrimDataManager::MakeComponents() {
  IndexFactory index_factory;
  BLOBFactory blob_factory;
  {
    std::lock_guard<std::mutex> lock(TableComponents().mutex);
    index_factory = TableComponents().index_factory;
    blob_factory = TableComponents().blob_factory;
  }
  indexes_ = index_factory ? index_factory(*this) : std::make_unique<TTableIndexes>(*this);
  blobs_.reset();
  if (has_blob_fields_) {
    blobs_ = blob_factory ? blob_factory(*this) : std::make_unique<TBLOBStorageMaintenance>(*this);
  }
}

// Yields nullptr when there is no BLOB component, or when that component is not a
// TBLOBStorageMaintenance.
TFrimBlobStorage* TFrimDataManager::BlobStorage() {
  Guard lock(lock_);
  auto* storage = dynamic_cast<TBLOBStorageMaintenance*>(blobs_.get());
  return storage ? storage->Storage() : nullptr;
}

// ---------------------------------------------------------------------------
// Datasets

int TFrimDataManager::DatasetCount() const {
  Guard lock(lock_);
  return static_cast<int>(datasets_.size());
}

// Derives one mode from every connected dataset. Any temporary dataset makes the mode temporary,
// but a temporary dataset followed by a non-temporary one raises. Without a temporary dataset, a
// mix of in-memory and normal datasets raises. For example, (normal, temporary) gives kTemporary,
// while (temporary, normal) raises.
TFileStoreMode TFrimDataManager::DetectFileStoreMode() const {
  Guard lock(lock_);
  if (datasets_.empty()) {
    throw Exception("TFrimDataManager.DetectFileStoreMode - there is no datasets, datasetList.count = " +
                    std::to_string(datasets_.size()));
  }
  bool temporary = false;
  bool in_memory = false;
  bool normal = false;
  for (const TDataManagerClient* dataset : datasets_) {
    if (temporary && !dataset->Temporary()) {
      throw Exception(
          "TFrimDataManager.DetectFileStoreMode - more then one dataset was opened in temporary mode!");
    }
    if (dataset->Temporary()) temporary = true;
    (dataset->InMemory() ? in_memory : normal) = true;
  }
  if (temporary) return TFileStoreMode::kTemporary;
  if (in_memory && normal) {
    throw Exception(
        "TFrimDataManager.DetectFileStoreMode - Cannot open table in both InMemory and not InMemory modes.");
  }
  return in_memory ? TFileStoreMode::kInMemory : TFileStoreMode::kNormal;
}

// The dataset is registered before the table opens so that DetectFileStoreMode sees it. Every path
// that fails removes it again through unregister.
int TFrimDataManager::ConnectDataset(TDataManagerClient& dataset) {
  Guard lock(lock_);
  if (!datasets_.empty()) {
    // A later dataset must match the open mode: in-memory on both sides or on neither, and
    // temporary only when the table is temporary.
    if (dataset.InMemory() != (store_mode_ == TFileStoreMode::kInMemory)) {
      throw Exception("TFrimDataManager.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
    }
    if (dataset.Temporary() && store_mode_ != TFileStoreMode::kTemporary) {
      throw Exception("TFrimDataManager.ConnectDataset - Cannot open dataset in both Temporary and other modes.");
    }
  }
  datasets_.push_back(&dataset);
  auto unregister = [&] { std::erase(datasets_, &dataset); };

  if (datasets_.size() > 1) {
    // A later dataset of an encrypted table must bring the same password. password_ still holds
    // it, because it is wiped only for tables that are not encrypted.
    if (Encrypted() && dataset.Password() != std::string_view(password_)) {
      unregister();
      throw Exception("TFrimDataManager.ConnectDataset - Inavlid password for table " + Quoted(table_name_));
    }
    // Forced read-only, meaning a file the store would open only for reading, is passed to every
    // new dataset. A writable dataset that joins a table opened read-only by choice makes the
    // files writable again for all datasets.
    if (forced_read_only_) {
      dataset.SetReadOnly(true);
    } else if (read_only_ && !dataset.ReadOnly()) {
      // Only the earlier datasets made it read-only: the files can be written.
      read_only_ = false;
      for (TAbstractFile* file : {dat_file_, idx_file_, bif_file_, bdf_file_}) {
        if (file) file->SetReadOnly(false);
      }
    }
    // Later datasets return here without opening anything.
    return kOpenOk;
  }

  try {
    cache_size_ = dataset.CacheSize();
    cache_enabled_ = dataset.CacheEnabled();
    WipePassword();
    // The old password is wiped before the new one is taken, cut to kMaxPasswordLength characters.
    password_.assign(dataset.Password().substr(0, kMaxPasswordLength));
    store_mode_ = DetectFileStoreMode();
    read_only_ = dataset.ReadOnly();
    forced_read_only_ = false;
    // OpenTable returns a non-OK code for a missing table, locked files or a wrong password. These
    // codes undo the registration and wipe the password without raising.
    const int result = OpenTable();
    if (result != kOpenOk) {
      unregister();
      WipePassword();
      return result;
    }
  } catch (...) {
    unregister();
    WipePassword();
    throw;
  }
  if (forced_read_only_) {
    dataset.SetReadOnly(true);
    read_only_ = true;
  }
  // Only an encrypted table needs its password while it is open.
  if (!Encrypted()) WipePassword();
  return kOpenOk;
}

// True only when closing would write something. The table must be fully open and writable, with at
// most one dataset connected, and records must wait in the log or the indexes must be due for
// saving.
bool TFrimDataManager::CloseWrites() const {
  Guard lock(lock_);
  if (!active_ || read_only_ || !fully_opened_ || datasets_.size() > 1) return false;
  return (buffer_log_ && buffer_log_->Count() > 0) || (indexes_ && indexes_->SaveDue());
}

// A dataset that is not connected is ignored. When the last dataset leaves, the table closes.
// Otherwise, if the remaining datasets imply another store mode (a temporary dataset left and
// normal ones stay), the table closes and opens again in the new mode.
void TFrimDataManager::DisconnectDataset(TDataManagerClient& dataset) {
  Guard lock(lock_);
  const auto it = std::find(datasets_.begin(), datasets_.end(), &dataset);
  if (it == datasets_.end()) return;
  datasets_.erase(it);
  if (datasets_.empty()) {
    CloseTable();
    return;
  }
  const TFileStoreMode mode = DetectFileStoreMode();
  if (mode != store_mode_ && active_) {
    CloseTable();
    store_mode_ = mode;
    OpenTable();
  }
}

// ---------------------------------------------------------------------------
// Files

TAbstractFile* TFrimDataManager::OpenOneFile(std::string_view extension, bool create) {
  // Store-level EStoreUnavailable failures pass through unchanged. Any other failure, or a null
  // file, becomes an EFileOpenError that names the file and the flags, and OpenTable turns it into
  // kOpenFilesLocked.
  const std::string name = FileName(extension);
  TAbstractFile* file = nullptr;
  try {
    file = stores_.OpenFile(name, store_mode_, create, read_only_, false);
  } catch (const EStoreUnavailable&) {
    throw;  // the store's own failure, not this file's
  } catch (const std::exception& e) {
    EFileOpenError error("TFrimDataManager.OpenFiles - can not open file " + Quoted(name) +
                         ", bCreated = " + (create ? "1" : "0") + ", ReadOnly = " + (read_only_ ? "1" : "0"));
    error.SetDetail(e.what());
    throw error;
  }
  if (!file) {
    throw EFileOpenError("TFrimDataManager.OpenFiles - can not open file " + Quoted(name) + ", bCreated = " +
                         (create ? "1" : "0") + ", ReadOnly = " + (read_only_ ? "1" : "0"));
  }
  // A file that the store could open only for reading makes the whole table read-only. The flag
  // records that this was forced, so later datasets are made read-only too.
  if (!read_only_ && file->ReadOnly()) {
    forced_read_only_ = true;
    read_only_ = true;
  }
  return file;
}

bool TFrimDataManager::OpenFiles(bool create) {
  Guard lock(lock_);
  // Returns false, with nothing opened, when no record file exists and none is to be created.
  // Temporary tables skip this test.
  if (!create && store_mode_ != TFileStoreMode::kTemporary && !stores_.FileExists(FileName(kDat), store_mode_) &&
      // An in-memory table is copied in from the database's store when opened.
      !(store_mode_ == TFileStoreMode::kInMemory && stores_.FileExists(FileName(kDat), TFileStoreMode::kNormal))) {
    return false;
  }
  if (!dat_file_) dat_file_ = OpenOneFile(kDat, create);
  // An index file that cannot be opened is opened again with create set when the table is
  // writable; a read-only table raises instead.
  if (!idx_file_) {
    try {
      idx_file_ = OpenOneFile(kIdx, create);
    } catch (const EFileOpenError&) {
      if (read_only_) throw;
      idx_file_ = OpenOneFile(kIdx, true);
    }
  }
  // The header is read before the BLOB files are considered, because has_blob_fields_ comes from
  // it. Files that are already open are kept, so a later call opens only what is missing.
  if (!create && !headers_loaded_) ReadTableHeader();
  if (create || has_blob_fields_) {
    if (!bif_file_) bif_file_ = OpenOneFile(kBif, create);
    if (!bdf_file_) bdf_file_ = OpenOneFile(kBdf, create);
  }
  return true;
}

void TFrimDataManager::CloseFiles() {
  // Closes the files in reverse order of opening. Each pointer is cleared before the store closes
  // its file, so a failure part way leaves no pointer to a freed file.
  for (TAbstractFile** file : {&bdf_file_, &bif_file_, &idx_file_, &dat_file_}) {
    if (!*file) continue;
    TAbstractFile* f = *file;
    *file = nullptr;
    try {
      stores_.CloseFile(f, store_mode_);
    } catch (const std::exception&) {
      // The store frees the object whatever closing reports.
    }
  }
}

// Raises with the table and file named; every structural fault in the record file goes through
// this.
[[noreturn]] void TFrimDataManager::Damaged(std::string_view extension, const std::string& fault) const {
  throw Exception("Error in TFrimDataManager.OpenTable - table " + Quoted(table_name_) + ", file " +
                  Quoted(FileName(extension)) + ": " + fault);
}

// Checks the header, the field headers and the file size before any of them replace the manager's
// state. header_, fields_ and layout_ change only after every check has passed. Each fault raises
// through Damaged or the version message.
void TFrimDataManager::ReadTableHeader() {
  TAbstractFile& file = *dat_file_;
  const int64_t size = file.GetSize();
  if (size < kOldVersionOffset + 8) Damaged(kDat, "the file is too short for a table header");
  double at_old = 0;
  double at_current = 0;
  file.Seek(kOldVersionOffset, 0);
  file.ReadBuffer(&at_old, 8);
  // The current version slot is looked at only when the file extends more than kVersionOffset + 4
  // bytes; shorter files have only the old slot.
  const bool has_current = size > kVersionOffset + 4;
  if (has_current) {
    file.Seek(kVersionOffset, 0);
    file.ReadBuffer(&at_current, 8);
  }
  const double version = DetectTableVersion(at_old, has_current, at_current);
  // A newer engine's table would otherwise be taken for an old one, read
  // as garbage and then converted over.
  const bool newer_at_current = has_current && at_current > kCurrentTableVersion + 0.001 && at_current < 1000 &&
                                !(at_old > 1.11 && at_old < kCurrentTableVersion + 0.001);
  // A current slot above kCurrentTableVersion and below 1000 means a newer engine's table unless
  // the old slot holds a plausible old version. In that case the message shows the current slot's
  // value.
  if (version > kCurrentTableVersion || newer_at_current) {
    const double shown = newer_at_current ? at_current : version;
    throw Exception("Error in TFrimDataManager.OpenTable - Invalid db engine version in file " + table_name_ +
                    ".dat (version = " + FormatVersion(shown) +
                    ", internalCurrentVersion = " + FormatVersion(kCurrentTableVersion) + ") !");
  }
  // The header size depends on the detected version.
  const int32_t header_size = TableHeaderSize(version);
  if (size < header_size) Damaged(kDat, "the file is too short for its table header");
  std::vector<uint8_t> bytes(static_cast<size_t>(header_size));
  file.Seek(0, 0);
  file.ReadBuffer(bytes.data(), header_size);
  TTableHeader header = DecodeTableHeader(bytes, version);
  // The detected version stands: an old header read with the provisional
  // version keeps it, whatever its own version slot holds.
  header.Version = version;

  const int32_t field_size = FieldHeaderSize(version);
  // Bounds the field count by what the file holds after the header, so a damaged count cannot size
  // a huge buffer. For example, 1000 bytes after the header and 100-byte field headers allow at
  // most 10 fields.
  if (header.FieldCount < 0 || header.FieldCount > (size - header_size) / field_size) {
    Damaged(kDat, "the field count " + std::to_string(header.FieldCount) + " does not fit the file");
  }
  if (header.RecordCount < 0) Damaged(kDat, "the record count " + std::to_string(header.RecordCount) + " is negative");

  std::vector<uint8_t> field_bytes(static_cast<size_t>(header.FieldCount) * field_size);
  file.ReadBuffer(field_bytes.data(), static_cast<int64_t>(field_bytes.size()));
  std::vector<TFieldHeader> fields;
  fields.reserve(static_cast<size_t>(header.FieldCount));
  int32_t blob_fields = 0;
  for (int32_t i = 0; i < header.FieldCount; ++i) {
    TFieldHeader field = DecodeFieldHeader(
        std::span<const uint8_t>(field_bytes).subspan(static_cast<size_t>(i) * field_size, field_size), version);
    if (!IsStoredFieldType(field.Type)) {
      Damaged(kDat, "field " + Quoted(field.Name) + " has the unknown type " +
                        std::to_string(static_cast<int>(field.Type)));
    }
    if (IsBlobType(field.Type)) ++blob_fields;
    fields.push_back(std::move(field));
  }
  std::unique_ptr<TRecordLayout> layout;
  try {
    // Whether the null flags take a fixed eight bytes is decided from the version. The layout may
    // also refuse the fields, which counts as damage.
    layout = std::make_unique<TRecordLayout>(fields, TRecordLayout::NullFlagsFixedAtEight(version));
  } catch (const Exception& e) {
    Damaged(kDat, std::string("the fields cannot make a record: ") + e.what());
  }
  header_length_ = static_cast<int64_t>(header_size) + static_cast<int64_t>(field_bytes.size());
  // For example, a 400-byte header area and 10 records of 50 bytes need 900 bytes, and a shorter
  // file is damaged.
  const int64_t wanted = header_length_ + static_cast<int64_t>(header.RecordCount) * layout->RecordSize();
  if (size < wanted) {
    Damaged(kDat, "the file holds " + std::to_string(size) + " bytes, its " +
                      std::to_string(header.RecordCount) + " records need " + std::to_string(wanted));
  }
  header_ = std::move(header);
  fields_ = std::move(fields);
  layout_ = std::move(layout);
  blob_field_count_ = blob_fields;
  has_blob_fields_ = blob_fields > 0;
  headers_loaded_ = true;
  // Bytes beyond the last record are cut off only when the table may be written.
  if (size > wanted && !read_only_) file.SetSize(wanted);
}

// Trims the record file to the header plus RecordCount records. It never grows the file.
void TFrimDataManager::CutDataFile() {
  if (!dat_file_ || !layout_) return;
  const int64_t wanted = header_length_ + static_cast<int64_t>(header_.RecordCount) * layout_->RecordSize();
  if (dat_file_->GetSize() > wanted) dat_file_->SetSize(wanted);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TFrimDataManager::ResetHeader(const TDataManagerClient* dataset) {
  // Starts a blank header from a dataset's encryption, BLOB compression and block size, or from
  // defaults when dataset is null. A block size of 0 or less falls back to kDefaultBLOBBlockSize.
  header_ = TTableHeader{};
  header_.Encrypted = dataset && dataset->Encrypted() ? 1 : 0;
  header_.BLOBCompression = static_cast<uint8_t>(dataset ? dataset->BLOBCompression() : clNone);
  const int32_t block = dataset ? dataset->BLOBBlockSize() : kDefaultBLOBBlockSize;
  blob_block_size_ = block > 0 ? block : kDefaultBLOBBlockSize;
  fields_.clear();
  layout_.reset();
  headers_loaded_ = false;
  header_length_ = 0;
  blob_field_count_ = 0;
  has_blob_fields_ = false;
}

uint64_t TFrimDataManager::StoreGeneration() const {
  // Gives 0 when the mode has no commit store. CatchUp then always sees the generation it already
  // knows and never reloads.
  TAbstractPlainFileSystem* store = stores_.CommitStore(store_mode_);
  return store ? store->Generation() : 0;
}

// Runs at the start of every change. NoteChange comes first, and only when the store's generation
// has moved since the table was read does CatchUp run.
void TFrimDataManager::BeginChange() {
  TAbstractPlainFileSystem* store = stores_.CommitStore(store_mode_);
  if (!store) return;
  store->NoteChange();
  if (store->Generation() == seen_generation_) return;
  // Taking the writer's lock showed that another program changed the file
  // since this table was read: a change based on what was read must not go on.
  const uint64_t reloads = reload_count_;
  CatchUp();
  // Only a real reload refuses the change. CatchUp may just record the generation as seen when the
  // header on file still matches.
  if (reload_count_ != reloads) {
    throw Exception("Error in TFrimDataManager - table " + Quoted(table_name_) +
                    " was changed by another program; nothing was changed, read it again.");
  }
}

// Any file's changed-elsewhere flag, a missing record file or layout, or a header that cannot be
// read whole counts as changed. Otherwise the change counter, record count and last autoinc value
// are compared with the header on file.
bool TFrimDataManager::ChangedOnFile() {
  bool changed = false;
  // Every flag is taken, so that the next look starts afresh.
  for (TAbstractFile* file : {dat_file_, idx_file_, bif_file_, bdf_file_}) {
    if (file && file->TakeChangedElsewhere()) changed = true;
  }
  // Records not yet written belong to a change that was undone.
  if (buffer_log_ && buffer_log_->Count() > 0) return true;
  if (changed || !dat_file_ || !layout_) return true;
  std::vector<uint8_t> bytes(static_cast<size_t>(TableHeaderSize(header_.Version)));
  dat_file_->Seek(0, 0);
  if (dat_file_->Read(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size())) {
    return true;
  }
  const TTableHeader on_file = DecodeTableHeader(bytes, header_.Version);
  return on_file.ChangeCounter != header_.ChangeCounter || on_file.RecordCount != header_.RecordCount ||
         on_file.LastAutoIncValue != header_.LastAutoIncValue;
}

// Works in two phases. When the generation moved and the file really differs, all in-memory state
// is dropped and reload_pending_ is set. The table is then opened again. reopening_ makes
// OpenTable skip the password check and turns away the nested CatchUp that FlushBuffers would
// start.
void TFrimDataManager::CatchUp() {
  Guard lock(lock_);
  if (reopening_ || (!active_ && !reload_pending_)) return;
  if (!reload_pending_) {
    const uint64_t generation = StoreGeneration();
    if (generation == seen_generation_) return;
    // Seen only once looked at: a look that fails leaves the table stale.
    if (!ChangedOnFile()) {
      seen_generation_ = generation;
      return;
    }
    // Nothing of the old state may reach the files: it is dropped, not flushed.
    buffer_log_.reset();
    records_.reset();
    if (indexes_) indexes_->FreeIndexes();
    if (blobs_) blobs_->Free();
    indexes_.reset();
    blobs_.reset();
    CloseFiles();
    active_ = false;
    fully_opened_ = false;
    headers_loaded_ = false;
    reload_pending_ = true;
  }
  // A reload that fails is tried again by the next look.
  reopening_ = true;
  int result = kOpenOk;
  try {
    result = OpenTable();
  } catch (const std::exception& e) {
    reopening_ = false;
    reload_failure_ = e.what();
    // A failed attempt still counts as a reload and is told to every dataset, so BeginChange
    // refuses the change that is waiting.
    ++reload_count_;
    for (TDataManagerClient* dataset : datasets_) dataset->TableReloaded();
    throw;
  }
  reopening_ = false;
  // A non-OK result, from missing or locked files, keeps the reload pending and raises through
  // RequireOpen with the stored reason.
  reload_pending_ = result != kOpenOk;
  reload_failure_ = reload_pending_ ? "its files are missing or cannot be opened" : "";
  ++reload_count_;
  for (TDataManagerClient* dataset : datasets_) dataset->TableReloaded();
  if (reload_pending_) RequireOpen("OpenTable");
}

// Returns kOpenOk at once when the table is already open. Otherwise it opens the header, the
// files, the password, any conversion, the components, the cache, the BLOB data and the indexes in
// that order. A missing table, locked files or a wrong password return codes. Any exception after
// the files open undoes everything, wipes the password and raises again.
int TFrimDataManager::OpenTable() {
  Guard lock(lock_);
  if (active_) return kOpenOk;
  ResetHeader(datasets_.empty() ? nullptr : datasets_.front());
  try {
    if (!OpenFiles(false)) {
      CloseFiles();
      return kOpenNoTable;
    }
  } catch (const EFileOpenError&) {
    CloseFiles();
    return kOpenFilesLocked;
  } catch (...) {
    CloseFiles();
    throw;
  }
  try {
    if (Encrypted() && !reopening_) {
      if (!CheckPassword()) {
        CloseFiles();
        WipePassword();
        return kOpenWrongPassword;
      }
      cipher_ = std::make_unique<KeyedCipher>(password_);
    }
    // The version read from file is kept, because ConvertTableFile overwrites header_.Version and
    // the second conversion step still needs the old value.
    const double opened_version = header_.Version;
    if (opened_version < kConvertBelowVersion) {
      if (read_only_) throw Exception("Error in TFrimDataManager.ConvertToCurrentTable - table is in ReadOnly mode!");
      // Tables below 1.249 that have BLOB fields cannot be converted and raise instead.
      if (opened_version < 1.249 && has_blob_fields_) {
        throw Exception(
            "Error in TFrimDataManager.ConvertToCurrentTable - this table format is not supported, version = " +
            FormatVersion(opened_version) + "\r\nPlease contact the support of the database engine.");
      }
      // The record file is rewritten before the components are made, so indexes and cache see the
      // current layout.
      ConvertTableFile();
    }
    MakeComponents();
    records_ = std::make_unique<TqzRecordsArray>(*this);
    if (blobs_) {
      blobs_->Load();
      // A block size given by the BLOB files overrides the one from the dataset.
      if (blobs_->BlockSize() > 0) blob_block_size_ = blobs_->BlockSize();
    }
    active_ = true;
    opened_change_counter_ = header_.ChangeCounter;
    // The change counter and store generation taken here are what CatchUp later compares against.
    seen_generation_ = StoreGeneration();
    buffer_log_ = std::make_unique<TqzBufferLogArray>(*this);
    indexes_->LoadIndexes();
    // The cache is made again when its caching mode differs from the dataset's cache setting.
    if (records_->CacheDisabled() != !cache_enabled_) records_ = std::make_unique<TqzRecordsArray>(*this);
    // Any value other than visible or hidden is taken as visible.
    if (header_.RecordIdVisibility != kRecordIdVisible && header_.RecordIdVisibility != kRecordIdHidden) {
      header_.RecordIdVisibility = kRecordIdVisible;
    }
    if (opened_version < kConvertBelowVersion) ConvertToCurrentTable(opened_version);
    // When the header and the BLOB storage count different records, the BLOB side is brought to
    // the header's RecordCount and the result is flushed at once.
    if (blobs_ && header_.RecordCount != blobs_->RecordCount()) {
      blobs_->RemoveRecordsFrom(header_.RecordCount);
      ++header_.ChangeCounter;
      FlushBuffers();
    }
    // Set last. CloseTable and CloseWrites write only to a fully opened table.
    fully_opened_ = true;
  } catch (...) {
    buffer_log_.reset();
    records_.reset();
    if (indexes_) indexes_->FreeIndexes();
    if (blobs_) blobs_->Free();
    active_ = false;
    CloseFiles();
    ResetHeader(nullptr);
    WipePassword();
    throw;
  }
  return kOpenOk;
}

// Writes only when the table is open, writable and fully opened, and frees everything in every
// case. If the record counts of header and BLOB storage differ, or flushing fails, the user is
// shown a message and Commit is not called.
void TFrimDataManager::CloseTable() {
  Guard lock(lock_);
  // Closing is a commit: the last records, the headers and the indexes
  // become durable together, or (when flushing fails) not at all.
  TStoreCommitGroup commit(active_ && !read_only_ ? stores_.CommitStore(store_mode_) : nullptr);
  bool flushed = true;
  if (active_ && !read_only_ && fully_opened_) {
    try {
      if (blobs_ && header_.RecordCount != blobs_->RecordCount()) {
        throw Exception("TFrimDataManager.CloseTable - tableHeader.RecordCount <> blobFileHeader.RecordCount");
      }
      FlushBuffers();
      indexes_->SaveIndexes(true);
      CutDataFile();
    } catch (const EStoreUnavailable& e) {
      flushed = false;
      ShowMessage(e.what());
    } catch (const Exception&) {
      flushed = false;
      ShowMessage("TFrimDataManager.CloseTable - Cannot flush changes. Probably the table is opened by other application.");
    }
  }
  buffer_log_.reset();
  records_.reset();
  if (indexes_) indexes_->FreeIndexes();
  if (blobs_) blobs_->Free();
  indexes_.reset();
  blobs_.reset();
  CloseFiles();
  fields_.clear();
  layout_.reset();
  headers_loaded_ = false;
  active_ = false;
  fully_opened_ = false;
  // The password stays while datasets are connected: reopening (a changed
  // store mode) needs it.
  if (datasets_.empty()) WipePassword();
  if (flushed) {
    try {
      commit.Commit();
    } catch (const EStoreUnavailable& e) {
      ShowMessage(e.what());
    } catch (const Exception&) {
      ShowMessage("TFrimDataManager.CloseTable - Cannot flush changes. Probably the table is opened by other application.");
    }
  }
}

// ---------------------------------------------------------------------------
// Password and record encryption

bool TFrimDataManager::CheckPassword() {
  // An empty password is always wrong. An empty table has no record to test against, so it accepts
  // any non-empty password once the delay has passed.
  if (password_.empty()) return false;
  try {
    KeyedCipher cipher(password_);
    // Every guess costs at least this long.
    const uint64_t start = TickCount();
    // The scratch buffer holds at least one byte, so the delay loop works even for a record size
    // of 0.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(RecordSize(), 1)), 0);
    do {
      cipher.Encode(scratch);
      cipher.Decode(scratch);
    } while (TickCount() - start < password_check_ms.load());
    if (header_.RecordCount == 0) return true;
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    dat_file_->Seek(header_length_, 0);
    dat_file_->ReadBuffer(record.data(), static_cast<int64_t>(record.size()));
    // Only the data area of the first record is deciphered. The stored length is clamped to 12,
    // and a length of 0 counts as a wrong password.
    cipher.Decode(std::span<uint8_t>(record).first(static_cast<size_t>(layout_->DataSize())));
    const uint8_t* slot = record.data() + layout_->CrcOffset();
    const size_t stored = std::min<size_t>(slot[0], kMaxCrcTextLength);
    if (stored == 0) return false;
    const std::string fresh = THash_CRC32::CalcBuffer(record.data(), static_cast<size_t>(layout_->DataSize()));
    return fresh.size() >= stored && std::memcmp(fresh.data(), slot + 1, stored) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the CRC text of the record's data area into its slot: the slot is zeroed, then filled
// with a length byte and up to 12 characters. ChangeBufferEncryption runs it before enciphering,
// so the CRC covers the plain data.
void TFrimDataManager::CountBufferCrc(uint8_t* record) {
  try {
    const std::string text = THash_CRC32::CalcBuffer(record, static_cast<size_t>(layout_->DataSize()));
    const size_t n = std::min(text.size(), kMaxCrcTextLength);
    uint8_t* slot = record + layout_->CrcOffset();
    std::memset(slot, 0, kCrcSlotSize);
    slot[0] = static_cast<uint8_t>(n);
    std::memcpy(slot + 1, text.data(), n);
  } catch (const std::exception&) {
    throw Exception("Error in TFrimDataManager.CountBufferCrc - crc calc error, encoding");
  }
}

// Encrypting stamps the CRC and then enciphers the data area. Decrypting deciphers the data area,
// recomputes the CRC and compares it with the slot, raising on a mismatch such as a wrong password
// gives. The cipher is made from password_ on first use.
void TFrimDataManager::ChangeBufferEncryption(uint8_t* record, bool encrypt) {
  if (!record) throw Exception("Error in TFrimDataManager.ChangeBufferEncryption - buffer 0 pointer.");
  const auto data = std::span<uint8_t>(record, static_cast<size_t>(layout_->DataSize()));
  if (encrypt) {
    CountBufferCrc(record);
    try {
      if (!cipher_) cipher_ = std::make_unique<KeyedCipher>(password_);
      cipher_->Encode(data);
    } catch (const std::exception&) {
      throw Exception("Error in TFrimDataManager.ChangeBufferEncryption - encoding error.");
    }
    return;
  }
  try {
    if (!cipher_) cipher_ = std::make_unique<KeyedCipher>(password_);
    cipher_->Decode(data);
  } catch (const std::exception&) {
    throw Exception("Error in TFrimDataManager.ChangeBufferEncryption - decoding error.");
  }
  std::string fresh;
  try {
    fresh = THash_CRC32::CalcBuffer(record, data.size());
  } catch (const std::exception&) {
    throw Exception("Error in TFrimDataManager.ChangeBufferEncryption - crc calc error, decoding 2");
  }
  const uint8_t* slot = record + layout_->CrcOffset();
  const size_t stored = std::min<size_t>(slot[0], kMaxCrcTextLength);
  if (stored == 0 || fresh.size() < stored || std::memcmp(fresh.data(), slot + 1, stored) != 0) {
    throw Exception("Error in TFrimDataManager.ChangeBufferEncryption - crc error, decoding");
  }
}

// ---------------------------------------------------------------------------
// Conversion of older tables

void TFrimDataManager::ConvertTableFile() {
  // The current header is longer than the old one, so the records move
  // behind it; tables below 1.24 also narrow their null-flag area.
  const int32_t old_size = layout_->RecordSize();
  const int64_t old_offset = header_length_;
  const int32_t count = header_.RecordCount;
  // The current layout is built from the same fields without the fixed eight null-flag bytes.
  TRecordLayout current(fields_, false);
  std::vector<uint8_t> old_records(static_cast<size_t>(count) * old_size);
  dat_file_->Seek(old_offset, 0);
  dat_file_->ReadBuffer(old_records.data(), static_cast<int64_t>(old_records.size()));
  const size_t new_size = static_cast<size_t>(current.RecordSize());
  std::vector<uint8_t> new_records(static_cast<size_t>(count) * new_size, 0);
  // Each record is copied in three parts: the id and field data up to the null flags unchanged, as
  // many null-flag bytes as both layouts have, and the CRC slot. The rest of the new record stays
  // zero. For example, with 8 old flag bytes and 2 new ones, the first 2 are kept.
  const size_t id_and_data = static_cast<size_t>(layout_->NullFlagsOffset());
  const size_t flags = static_cast<size_t>(std::min(layout_->NullFlagBytes(), current.NullFlagBytes()));
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* from = old_records.data() + static_cast<size_t>(r) * old_size;
    uint8_t* to = new_records.data() + static_cast<size_t>(r) * new_size;
    std::memcpy(to, from, id_and_data);
    std::memcpy(to + current.NullFlagsOffset(), from + layout_->NullFlagsOffset(), flags);
    std::memcpy(to + current.CrcOffset(), from + layout_->CrcOffset(), kCrcSlotSize);
  }
  // The version and header length switch to the current format before the header is written, so
  // the records land right behind the longer header.
  header_.Version = kCurrentTableVersion;
  *layout_ = std::move(current);
  header_length_ = kTableHeaderSize + static_cast<int64_t>(fields_.size()) * kFieldHeaderSize;
  WriteHeaderBytes();
  dat_file_->Seek(header_length_, 0);
  dat_file_->WriteBuffer(new_records.data(), static_cast<int64_t>(new_records.size()));
  // Drops whatever the old records leave beyond the new end of the file.
  CutDataFile();
  dat_file_->Flush();
}

// Runs once the components are loaded. The indexes convert from the old version, clFastest BLOB
// values are rewritten, and everything is flushed and saved under a bumped change counter.
void TFrimDataManager::ConvertToCurrentTable(double old_version) {
  indexes_->ConvertFromVersion(old_version);
  if (blobs_ && header_.BLOBCompression == clFastest) blobs_->RewriteAllValues();
  header_.Version = kCurrentTableVersion;
  ++header_.ChangeCounter;
  FlushBuffers();
  indexes_->SaveIndexes(false);
  if (blobs_) blobs_->Save();
}

// ---------------------------------------------------------------------------
// Creating, deleting, renaming, saving

void TFrimDataManager::CreateTable(TDataManagerClient& creator, const TFieldDefs& field_defs,
                                   const TIndexDefs& index_defs, int32_t cache_size, bool auto_indexes) {
  // Builds the header and field list in memory and writes every file within one commit group. It
  // then closes everything again, so the table must be opened before it is used.
  Guard lock(lock_);
  if (active_) CloseTable();
  CheckTableName(table_name_);
  for (int i = 0; i < field_defs.Count(); ++i) CheckName(field_defs[i].Name(), false);
  for (int i = 0; i < index_defs.Count(); ++i) CheckName(index_defs[i].Name(), true);

  ResetHeader(&creator);
  std::vector<TFieldHeader> fields;
  bool record_id_taken = false;
  for (int i = 0; i < field_defs.Count(); ++i) {
    const TFieldDef& def = field_defs[i];
    TFieldType type = def.DataType();
    // The first autoinc field becomes the record id, which the header names and which is not
    // stored as a field. Any later autoinc field is stored as an integer.
    if (type == ftAutoInc && !record_id_taken) {
      record_id_taken = true;
      header_.AutoIncFieldName = def.Name();
      header_.RecordIdVisibility = kRecordIdVisible;
      continue;
    }
    if (type == ftAutoInc) type = ftInteger;
    if (def.Name().empty()) throw Exception("TFrimDataManager.CreateTable - field name is empty.");
    fields.push_back({def.Name(), type, StoredFieldSize(type, def.Size()), def.Required()});
  }
  // Without an autoinc field, the record id gets a generated name: "id" followed by a random
  // number from 0 to 99999, such as id4271.
  if (!record_id_taken) {
    std::random_device seed;
    std::uniform_int_distribution<int> digits(0, 99999);
    header_.AutoIncFieldName = "id" + std::to_string(digits(seed));
  }
  std::unique_ptr<TRecordLayout> layout;
  try {
    layout = std::make_unique<TRecordLayout>(fields, false);
  } catch (const Exception& e) {
    throw Exception("Error in TFrimDataManager.CreateTable - table " + Quoted(table_name_) + ", file " +
                    Quoted(FileName(kDat)) + ": the fields cannot make a record: " + e.what());
  }
  fields_ = std::move(fields);
  layout_ = std::move(layout);
  header_.FieldCount = static_cast<int32_t>(fields_.size());
  header_length_ = kTableHeaderSize + static_cast<int64_t>(fields_.size()) * kFieldHeaderSize;
  blob_field_count_ = static_cast<int32_t>(
      std::count_if(fields_.begin(), fields_.end(), [](const TFieldHeader& f) { return IsBlobType(f.Type); }));
  has_blob_fields_ = blob_field_count_ > 0;
  headers_loaded_ = true;
  cache_size_ = cache_size;
  store_mode_ = creator.Temporary() ? TFileStoreMode::kTemporary
                                    : creator.InMemory() ? TFileStoreMode::kInMemory : TFileStoreMode::kNormal;
  read_only_ = false;
  forced_read_only_ = false;
  // While other datasets are connected, the table's current password stays. Otherwise the
  // creator's password is taken for the writes and wiped again once creation ends.
  const bool keep_password = !datasets_.empty();
  if (header_.Encrypted && !keep_password) {
    WipePassword();
    password_.assign(creator.Password().substr(0, kMaxPasswordLength));
  }

  // The new table's files become durable together.
  TStoreCommitGroup commit(stores_.CommitStore(store_mode_));
  try {
    OpenFiles(true);
    SaveTableHeaders();
    dat_file_->SetSize(header_length_);
    MakeComponents();
    // A table without BLOB fields keeps no BLOB files, so the ones just opened are closed and
    // deleted.
    if (!has_blob_fields_) {
      for (TAbstractFile** file : {&bdf_file_, &bif_file_}) {
        TAbstractFile* f = *file;
        *file = nullptr;
        if (f) stores_.CloseFile(f, store_mode_);
      }
      stores_.DeleteFile(FileName(kBdf), store_mode_);
      stores_.DeleteFile(FileName(kBif), store_mode_);
    } else if (blobs_) {
      blobs_->CreateEmpty(blob_field_count_);
    }
    indexes_->CreateIndexes(index_defs, auto_indexes);
    indexes_->SaveIndexes(false);
    dat_file_->Flush();
  } catch (...) {
    indexes_.reset();
    blobs_.reset();
    CloseFiles();
    ResetHeader(nullptr);
    if (!keep_password) WipePassword();
    throw;
  }
  // The success path frees and closes everything like the failure path does, and only then
  // commits.
  if (indexes_) indexes_->FreeIndexes();
  if (blobs_) blobs_->Free();
  indexes_.reset();
  blobs_.reset();
  CloseFiles();
  ResetHeader(nullptr);
  if (!keep_password) WipePassword();
  commit.Commit();
}

// Deletes each existing file (collation, BLOB, index, then record file last). The first file that
// cannot be deleted raises, and nothing is committed.
void TFrimDataManager::DeleteTable() {
  Guard lock(lock_);
  if (active_) CloseTable();
  TStoreCommitGroup commit(stores_.CommitStore(store_mode_));
  for (std::string_view ext : {kCollationFileExtension, kBdf, kBif, kIdx, kDat}) {
    const std::string name = FileName(ext);
    if (stores_.FileExists(name, store_mode_) && !stores_.DeleteFile(name, store_mode_)) {
      throw Exception("Error in TFrimDataManager.DeleteTable - " + name + " file cannot be deleted.");
    }
  }
  commit.Commit();
}

void TFrimDataManager::RenameTable(const std::string& new_name) {
  Guard lock(lock_);
  // The name is checked both with and without its extension.
  CheckTableName(new_name);
  const std::string target = StripTableExtension(new_name);
  CheckTableName(target);
  if (active_) CloseTable();
  TStoreCommitGroup commit(stores_.CommitStore(store_mode_));
  // When only letter case changes, the target is the same file and must not be deleted first.
  // Otherwise an existing target file is removed before the rename, and files the table does not
  // have are skipped.
  const bool case_only = AnsiSameText(target, table_name_);
  for (std::string_view ext : {kCollationFileExtension, kBdf, kBif, kIdx, kDat}) {
    const std::string old_file = FileName(ext);
    const std::string new_file = target + std::string(ext);
    if (!stores_.FileExists(old_file, store_mode_)) continue;
    if (!case_only && stores_.FileExists(new_file, store_mode_) && !stores_.DeleteFile(new_file, store_mode_)) {
      throw Exception("Error in TFrimDataManager.RenameTable - " + old_file + " file cannot be overwritten");
    }
    if (!stores_.RenameFile(old_file, new_file, store_mode_)) {
      throw Exception("Error in TFrimDataManager.RenameTable - " + old_file + " file cannot be renamed.");
    }
  }
  table_name_ = target;
  commit.Commit();
}

void TFrimDataManager::SaveTable() {
  Guard lock(lock_);
  // An in-memory database keeps in-memory tables in its own store already.
  if (!active_ || store_mode_ != TFileStoreMode::kInMemory || stores_.InMemoryDatabase()) return;
  FlushBuffers();
  // The copies replace the database's files in one commit.
  TStoreCommitGroup commit(stores_.CommitStore(TFileStoreMode::kNormal));
  indexes_->SaveIndexes(true);
  std::vector<std::pair<std::string_view, TAbstractFile*>> files;
  if (has_blob_fields_) {
    files.emplace_back(kBdf, bdf_file_);
    files.emplace_back(kBif, bif_file_);
  }
  files.emplace_back(kIdx, idx_file_);
  files.emplace_back(kDat, dat_file_);
  for (const auto& [ext, source] : files) {
    if (!source) continue;
    try {
      TAbstractFile* target = stores_.OpenFile(FileName(ext), TFileStoreMode::kNormal, true, false, false);
      try {
        const int64_t position = source->GetPosition();
        source->SetPosition(0);
        target->CopyFrom(*source, 0);
        source->SetPosition(position);
        target->Flush();
      } catch (const std::exception&) {
      }
      stores_.CloseFile(target, TFileStoreMode::kNormal);
    } catch (const std::exception&) {
      // A copy that fails leaves the database's files as they were.
    }
  }
  commit.Commit();
}

// ---------------------------------------------------------------------------
// Headers and flushing

void TFrimDataManager::WriteHeaderBytes() {
  // Writes the table header, with the live field count, followed by every field header at the
  // start of the record file. Field headers use header_.Version, so a converted table writes them
  // in the current format.
  TTableHeader image = header_;
  image.FieldCount = static_cast<int32_t>(fields_.size());
  std::vector<uint8_t> bytes = EncodeTableHeader(image);
  for (const TFieldHeader& field : fields_) {
    const std::vector<uint8_t> f = EncodeFieldHeader(field, header_.Version);
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  dat_file_->Seek(0, 0);
  dat_file_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TFrimDataManager::SaveTableHeaders() {
  // Raises when there is no record file, or when the header counts fields while none are loaded.
  // Otherwise FieldCount is taken from the loaded fields.
  Guard lock(lock_);
  if (!dat_file_) throw Exception("Error in TFrimDataManager.SaveTableHeaders - pFieldHeader 0 pointer!");
  if (static_cast<int32_t>(fields_.size()) != header_.FieldCount && header_.FieldCount != 0 && fields_.empty()) {
    throw Exception("Error in TFrimDataManager.SaveTableHeaders - pFieldHeader 0 pointer!");
  }
  header_.FieldCount = static_cast<int32_t>(fields_.size());
  WriteHeaderBytes();
}

void TFrimDataManager::FlushBuffers() {
  Guard lock(lock_);
  // Writes nothing when the header on file already has this change counter and version and no
  // records wait. For example, after one Add the counter is one higher than on file, so the log,
  // the header, the trim and the BLOB data are all written.
  if (read_only_ || !active_) return;
  // What is pending is told by comparing with the header on file: that must
  // not be another program's newer header.
  TStoreAccess access(stores_.CommitStore(store_mode_), false);
  // CatchUp under the access lock may reload the table. If that leaves it closed, there is nothing
  // to flush.
  CatchUp();
  if (!active_) return;
  // One commit: records, headers and BLOB information never become durable
  // without each other.
  TStoreCommitGroup commit(stores_.CommitStore(store_mode_));
  std::vector<uint8_t> bytes(static_cast<size_t>(TableHeaderSize(header_.Version)));
  dat_file_->Seek(0, 0);
  dat_file_->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  const TTableHeader on_file = DecodeTableHeader(bytes, header_.Version);
  if (on_file.ChangeCounter == header_.ChangeCounter && on_file.Version == header_.Version &&
      (!buffer_log_ || buffer_log_->Count() == 0)) {
    return;
  }
  // Records first: a header never counts records the file does not hold.
  if (buffer_log_) buffer_log_->FlushBuffers();
  SaveTableHeaders();
  CutDataFile();
  dat_file_->Flush();
  if (blobs_) {
    blobs_->Save();
    if (bdf_file_) bdf_file_->Flush();
    if (bif_file_) bif_file_->Flush();
  }
  commit.Commit();
}

void TFrimDataManager::SetAutoFlush(bool auto_flush) {
  Guard lock(lock_);
  auto_flush_ = auto_flush;
  if (auto_flush) AfterRecordChange();
}

void TFrimDataManager::AfterRecordChange() {
  // Runs after each record change. With auto flush on and the log asking for it, the headers and
  // BLOB data follow the records the log has written. No commit happens here.
  if (!auto_flush_ || read_only_ || !buffer_log_) return;
  if (!buffer_log_->NeedsFlush()) return;
  // The log has written its records; with the headers that count them and
  // the BLOB information they make one commit (nothing here commits before).
  SaveTableHeaders();
  CutDataFile();
  if (blobs_) blobs_->Save();
  dat_file_->Flush();
}

// ---------------------------------------------------------------------------
// Records

void TFrimDataManager::RequireOpen(const char* operation) const {
  if (active_ && records_) return;
  if (reload_pending_) {
    throw Exception(std::string("Error in TFrimDataManager.") + operation + " - table " + Quoted(table_name_) +
                    " cannot be read again after a change of its file: " + reload_failure_);
  }
  throw Exception(std::string("Error in TFrimDataManager.") + operation + " - table " + Quoted(table_name_) +
                  " is not open.");
}

// A plain record goes to the log as it is. For an encrypted table, a copy is stamped with its CRC
// and enciphered, so the caller's buffer and the cache keep plain bytes.
void TFrimDataManager::LogRecord(int32_t record_no, std::span<const uint8_t> plain) {
  const size_t size = static_cast<size_t>(RecordSize());
  if (!Encrypted()) {
    buffer_log_->AddRecord(record_no, plain.first(size));
    return;
  }
  std::vector<uint8_t> copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
  ChangeBufferEncryption(copy.data(), true);
  buffer_log_->AddRecord(record_no, copy);
}

// Records are always appended, and the new record number is the old count. The order is: cache,
// then count, then indexes and BLOB storage, then the log. Returns the position that the indexes
// give the new record.
int32_t TFrimDataManager::Add(std::span<const uint8_t> record, int32_t current_index) {
  Guard lock(lock_);
  RequireOpen("Add");
  BeginChange();
  if (record.size() < static_cast<size_t>(RecordSize())) {
    throw Exception("Error in TFrimDataManager.Add - record buffer too short");
  }
  record = record.first(static_cast<size_t>(RecordSize()));
  // With more than 10 records, any index not yet built is built before the change.
  if (header_.RecordCount > 10) indexes_->BuildUnbuiltIndexes();
  int32_t id;
  // The record id, read from its fixed offset, raises LastAutoIncValue when it is larger.
  std::memcpy(&id, record.data() + layout_->RecordIdOffset(), 4);
  if (id > header_.LastAutoIncValue) header_.LastAutoIncValue = id;
  ++header_.ChangeCounter;
  const int32_t record_no = header_.RecordCount;
  records_->AppendRecord(record.data());
  ++header_.RecordCount;
  const int32_t position = indexes_->RecordAdded(record_no, record, current_index);
  if (blobs_) blobs_->RecordAdded(record_no);
  LogRecord(record_no, record);
  AfterRecordChange();
  return position;
}

void TFrimDataManager::ModifyRecord(int32_t record_no, std::span<const uint8_t> record) {
  Guard lock(lock_);
  RequireOpen("ModifyRecord");
  BeginChange();
  if (record_no < 0 || record_no >= header_.RecordCount || record.size() < static_cast<size_t>(RecordSize())) {
    throw Exception("Error in TFrimDataManager.ModifyRecord - invalid record Number, recPos = " +
                    std::to_string(record_no));
  }
  record = record.first(static_cast<size_t>(RecordSize()));
  uint8_t* cached = records_->RecordPtr(record_no);
  // The old bytes are copied before the indexes update, and the cache pointer is fetched again
  // afterwards, because it may not stay valid while the indexes work.
  const std::vector<uint8_t> old(cached, cached + RecordSize());
  ++header_.ChangeCounter;
  indexes_->RecordModified(record_no, old, record);
  cached = records_->RecordPtr(record_no);
  std::memcpy(cached, record.data(), record.size());
  LogRecord(record_no, record);
  AfterRecordChange();
}

void TFrimDataManager::ReadRecord(int32_t record_no, std::span<uint8_t> out) {
  Guard lock(lock_);
  if (!records_) RequireOpen("ReadRecord");
  if (record_no < 0 || record_no >= header_.RecordCount || out.size() < static_cast<size_t>(RecordSize())) {
    throw Exception("Error in TFrimDataManager.ReadRecord - invalid record Number, recPos = " +
                    std::to_string(record_no));
  }
  // Copies from the cache; out must hold at least RecordSize bytes.
  std::memcpy(out.data(), records_->RecordPtr(record_no), static_cast<size_t>(RecordSize()));
}

// Deletes by moving the last record into the freed slot, so record numbers stay dense. For
// example, with 5 records, deleting record 1 copies record 4. The indexes drop 1 and renumber 4 to
// 1, BLOB storage does the same, the copy is logged as record 1, and the count becomes 4. Deleting
// the last record moves nothing.
void TFrimDataManager::qzDeleteRecord(int32_t current_index, int32_t record_no) {
  (void)current_index;
  Guard lock(lock_);
  RequireOpen("qzDeleteRecord");
  BeginChange();
  if (record_no < 0 || record_no >= header_.RecordCount) {
    throw Exception("TFrimDataManager.qzDeleteRecord - invalid record Number, recPos = " + std::to_string(record_no));
  }
  if (header_.RecordCount > 10) indexes_->BuildUnbuiltIndexes();
  ++header_.ChangeCounter;
  const int32_t last = header_.RecordCount - 1;
  std::vector<uint8_t> moved;
  if (record_no != last) {
    const uint8_t* p = records_->RecordPtr(last);
    moved.assign(p, p + RecordSize());
  }
  if (!indexes_->RecordDeleted(record_no)) {
    throw Exception("TFrimDataManager.qzDeleteRecord - invalid record Number, recPos = " + std::to_string(record_no));
  }
  if (record_no != last && !indexes_->RecordMoved(last, record_no)) {
    throw Exception("TFrimDataManager.qzDeleteRecord - invalid record Number, last = " + std::to_string(last));
  }
  if (blobs_) blobs_->RecordDeleted(record_no, last);
  // The moved copy is logged before the cache drops its slot, so that any
  // page the cache reloads meanwhile already sees it.
  if (record_no != last) LogRecord(record_no, moved);
  --header_.RecordCount;
  records_->DeleteRecord(record_no);
  AfterRecordChange();
}

// Sets the value outright, lower or higher, and bumps the change counter so the next flush writes
// it.
void TFrimDataManager::SetLastAutoIncValue(int32_t value) {
  Guard lock(lock_);
  BeginChange();
  header_.LastAutoIncValue = value;
  ++header_.ChangeCounter;
}

// ---------------------------------------------------------------------------
// Fields

int TFrimDataManager::InternalGetFieldNo(const std::string& field_name, bool raise) {
  // Compares names case-insensitively. Returns -1 for the record id name, the field's index for a
  // stored field, and -2 (or raises) when the name is unknown.
  Guard lock(lock_);
  if (AnsiSameText(field_name, header_.AutoIncFieldName)) return -1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (AnsiSameText(fields_[i].Name, field_name)) return static_cast<int>(i);
  }
  if (raise) {
    throw Exception("Error in TFrimDataManager.InternalGetFieldNo - field " + Quoted(field_name) + " not found!");
  }
  return -2;
}

void TFrimDataManager::GetFieldDefs(TFieldDefs& defs) {
  Guard lock(lock_);
  BuildFieldDefs(fields_, header_.AutoIncFieldName, header_.RecordIdVisibility, defs);
}

// ---------------------------------------------------------------------------
// Registry

namespace {

// Holds every manager in the process. The mutex is recursive because qzDisconnectDataset holds it
// while calling qzReleaseDataManager, which takes it again.
struct Registry {
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<TFrimDataManager>> managers;
};

Registry& DataManagers() {
  static Registry registry;
  return registry;
}

}  // namespace

std::recursive_mutex& qzDataManagerListLock() { return DataManagers().lock; }

// Looks up a manager by store set and by case-insensitive name without extension, newest first,
// and creates one when none matches. Managers live in unique_ptr, so the reference stays valid
// until the manager is released.
TFrimDataManager& qzGetDataManager(const std::string& table_name, TTableFileStores* database_manager) {
  if (!database_manager) throw Exception("qzGetDataManager - nil pointer to DatabaseManager.");
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  const std::string name = StripTableExtension(table_name);
  for (auto it = registry.managers.rbegin(); it != registry.managers.rend(); ++it) {
    if (&(*it)->Stores() == database_manager && AnsiSameText((*it)->TableName(), name)) return **it;
  }
  registry.managers.push_back(std::make_unique<TFrimDataManager>(name, *database_manager));
  return *registry.managers.back();
}

void qzReleaseDataManager(TFrimDataManager& manager) {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  // A manager with connected datasets is kept, and one not in the list is ignored.
  if (manager.DatasetCount() > 0) return;
  const auto it = std::find_if(registry.managers.begin(), registry.managers.end(),
                               [&](const auto& m) { return m.get() == &manager; });
  if (it == registry.managers.end()) return;
  // Destroyed outside the list so that its closing cannot find itself.
  std::unique_ptr<TFrimDataManager> gone = std::move(*it);
  registry.managers.erase(it);
  gone.reset();
}

void qzDisconnectDataset(TFrimDataManager& manager, TDataManagerClient& dataset) {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  manager.DisconnectDataset(dataset);
  qzReleaseDataManager(manager);
}

// Destroys managers from newest to oldest, whatever datasets they still have; each destructor
// closes its table.
void qzFreeAllDataManagers() {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  while (!registry.managers.empty()) {
    std::unique_ptr<TFrimDataManager> gone = std::move(registry.managers.back());
    registry.managers.pop_back();
  }
}

// Flushes every manager of this store set. An exception stops the loop and passes to the caller.
void qzFlushDataManagers(TTableFileStores& database_manager) {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  for (const auto& manager : registry.managers) {
    if (&manager->Stores() == &database_manager) manager->FlushBuffers();
  }
}

void qzCatchUpDataManagers(TTableFileStores& database_manager) noexcept {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  // Reading a table again may open or free other managers: walk a copy.
  std::vector<TFrimDataManager*> managers;
  for (const auto& manager : registry.managers) {
    if (&manager->Stores() == &database_manager) managers.push_back(manager.get());
  }
  for (TFrimDataManager* manager : managers) {
    // A manager freed by an earlier catch-up is skipped. It is found by comparing raw pointers
    // with the list, without touching it.
    const bool listed = std::any_of(registry.managers.begin(), registry.managers.end(),
                                    [manager](const auto& m) { return m.get() == manager; });
    if (!listed) continue;
    try {
      manager->CatchUp();
    } catch (const std::exception&) {
      // The table stays unread and says why when it is next used.
    }
  }
}

int qzDataManagerCount() {
  Registry& registry = DataManagers();
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  return static_cast<int>(registry.managers.size());
}

TRecordViewer::~TRecordViewer() { Unpin(); }

// pinned_ is cleared first, so the same page is never unpinned twice.
void TRecordViewer::Unpin() {
  if (pinned_ < 0) return;
  const int32_t pinned = pinned_;
  pinned_ = -1;
  // A cache made again since (the table reopened) holds no pin of ours.
  if (dm_.Records() != records_) return;
  std::lock_guard<std::recursive_mutex> lock(dm_.Lock());
  records_->UnlockRecordPage(pinned);
}

// Keeps one cache page pinned. A record on the pinned page reuses the pin, while another page, or
// a cache made again after reopening, moves the pin there. For example, with 64 records per page,
// records 10 and 60 share page 0 and record 70 moves the pin to page 1. The returned span points
// into the cache.
std::span<const uint8_t> TRecordViewer::View(int32_t record_no) {
  std::lock_guard<std::recursive_mutex> lock(dm_.Lock());
  if (record_no < 0 || record_no >= dm_.RecordCount()) {
    throw Exception("Error in TFrimDataManager.ReadRecord - invalid record Number, recPos = " + std::to_string(record_no));
  }
  if (pinned_ < 0 || dm_.Records() != records_ || record_no / per_page_ != pinned_ / per_page_) {
    Unpin();
    records_ = dm_.Records();
    if (records_ == nullptr) throw Exception("Error in TFrimDataManager.ReadRecord - the table is not open.");
    // At least 1, so the page division never divides by zero.
    per_page_ = std::max(records_->RecordsPerPage(), 1);
    records_->LockRecordPage(record_no);
    pinned_ = record_no;
  }
  return {records_->RecordPtr(record_no), static_cast<size_t>(dm_.RecordSize())};
}

}  // namespace frim
