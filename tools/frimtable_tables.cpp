/*
 * Reads the tables of a database container without changing them, for the `frimtable` tool:
 * listing tables, decoding a table's header and field headers straight from its `.dat` bytes, and
 * opening a table through its shared data manager to turn records into display cells or SQL
 * literals. `CheckTable` ties the parts together. It validates the header, reads `T.idx` and the
 * collation file before the table opens, and checks the `.dat` length and the decrypted records.
 * It then checks each index body against the records and the BLOB storage, and reports each fault
 * as one line naming the table. Every file is read through the container held by `TableDatabase`,
 * and a table opened through its data manager must be disconnected exactly once, which
 * `OpenedTable` does in its destructor.
 */
#include "tools/frimtable_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <utility>

#include "engine/platform/text.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/directory.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/field_access.h"
#include "engine/tables/index_file.h"
#include "engine/tables/key_collation.h"
#include "engine/tables/key_compare.h"
#include "engine/tables/table_indexes.h"
#include "tools/frimtable_sql_text.h"

namespace frim::tool {
namespace {

// Table data files carry this extension. It is appended to table names and stripped from listed
// and typed names.
constexpr const char* kDat = ".dat";

// Names shorter than the extension cannot end with it. The suffix is compared with `CompareNames`,
// the same comparison used to sort table names.
bool EndsWithDat(const std::string& name) {
  if (name.size() < 4) return false;
  return CompareNames(std::string_view(name).substr(name.size() - 4), kDat) == 0;
}

// A store file open for reading, closed when this goes.
class StoreFile {
 public:
  // A file that does not open throws, so every `StoreFile` holds a file and the destructor never
  // closes a null pointer.
  StoreFile(TAbstractPlainFileSystem& store, const std::string& name)
      : store_(store), file_(store.OpenFile(name, false, true, false)) {
    if (!file_) throw ToolError("cannot open \"" + name + "\"");
  }
  ~StoreFile() { store_.CloseFile(file_); }
  // Copying is forbidden so that each opened file is closed exactly once.
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;
  TAbstractFile& operator*() { return *file_; }

 private:
  TAbstractPlainFileSystem& store_;
  TAbstractFile* file_;
};

// Reads 8 raw bytes at `offset` as a `double` in the machine's byte order.
double ReadDoubleAt(TAbstractFile& file, int64_t offset) {
  double value = 0;
  file.Seek(offset, 0);
  file.ReadBuffer(&value, 8);
  return value;
}

// Every header fault is reported in one form naming both the table and its `.dat` file, so the
// caller can show it on one line.
[[noreturn]] void Damaged(const std::string& table, const std::string& fault) {
  throw ToolError("table \"" + table + "\", file \"" + table + kDat + "\": " + fault);
}

// The old version slot must fit in the file, or nothing can be decided. The current slot is read
// only when the file is long enough, and `DetectTableVersion` chooses between the two. A version
// above `kCurrentTableVersion` is refused rather than decoded under the wrong layout.
double TableVersion(TAbstractFile& file, const std::string& table) {
  const int64_t size = file.GetSize();
  if (size < kOldVersionOffset + 8) Damaged(table, "the file is too short for a table header");
  const bool has_current = size > kVersionOffset + 4;
  const double at_old = ReadDoubleAt(file, kOldVersionOffset);
  const double at_current = has_current ? ReadDoubleAt(file, kVersionOffset) : 0;
  const double version = DetectTableVersion(at_old, has_current, at_current);
  if (version > kCurrentTableVersion) Damaged(table, "made by a newer engine (version " + FormatVersion(version) + ")");
  return version;
}

std::vector<TFieldHeader> ReadFieldHeaders(TAbstractFile& file, const std::string& table, int32_t count,
                                           double version) {
  const int32_t field_size = FieldHeaderSize(version);
  // The bound is tested by dividing the bytes left after the table header, so a huge stored count
  // cannot overflow a multiplication. For example, a 1000-byte file with a 200-byte header and
  // 100-byte field headers allows at most 8 fields. A negative count also fails.
  if (count < 0 || count > (file.GetSize() - TableHeaderSize(version)) / field_size) {
    Damaged(table, "the field count " + std::to_string(count) + " does not fit the file");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(field_size));
  file.Seek(TableHeaderSize(version), 0);
  file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::vector<TFieldHeader> fields;
  // Field headers lie back to back right after the table header. Each one is decoded from its own
  // `field_size` slice.
  for (int32_t i = 0; i < count; ++i) {
    fields.push_back(DecodeFieldHeader(
        std::span<const uint8_t>(bytes).subspan(static_cast<size_t>(i) * field_size, field_size), version));
  }
  return fields;
}

// The name as an error message can show it on one line.
std::string Printable(const std::string& name) {
  std::string shown;
  // Each control character becomes '?', so "a\nb" shows as "a?b".
  for (const char c : name) shown += static_cast<uint8_t>(c) < 0x20 ? '?' : c;
  return shown;
}

}  // namespace

std::string CheckedTableName(const std::string& name) {
  // A trailing ".dat" is removed first, so "orders.dat" and "orders" both give "orders". The
  // remaining name must then pass every test below.
  std::string table = EndsWithDat(name) ? name.substr(0, name.size() - 4) : name;
  const bool bad_char = std::any_of(table.begin(), table.end(), [](char c) {
    return static_cast<uint8_t>(c) < 0x20 || std::strchr("/\\*?:", c) != nullptr;
  });
  // The data manager takes everything from the last "." on as an extension.
  if (table.empty() || bad_char || table.find('.') != std::string::npos ||
      table.size() + 4 > kMaxNameLength) {
    throw ToolError("invalid table name \"" + Printable(name) + "\"");
  }
  return table;
}

// ---------------------------------------------------------------------------

TableDatabase::TableDatabase(const std::string& file, const std::string& password)
    : store_(file, false, false, true, dfmLarge, password), stores_(store_) {}

// `store_` is declared before `stores_`, so it is constructed first and is already open when
// `stores_` is built on it.
TableDatabase::~TableDatabase() = default;

std::vector<std::string> TableDatabase::TableNames() { return TableNamesIn(store_); }

// The result is used both for listing and for deciding which tables exist, so only names with a
// real `name.dat` file are kept.
std::vector<std::string> TableNamesIn(TAbstractPlainFileSystem& store) {
  std::vector<std::string> names;
  store.ListFiles(kDat, names);
  // A stray file named just ".dat" is listed as ".dat" but is no table's data.
  std::erase_if(names, [&](const std::string& name) { return !store.FileExists(name + kDat); });
  // Names that `CompareNames` calls equal are ordered by their bytes, so the listing order is
  // fully determined whatever the store returns.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int by_name = CompareNames(a, b);
    return by_name != 0 ? by_name < 0 : a < b;
  });
  return names;
}

bool TableDatabase::HasTable(const std::string& table) { return store_.FileExists(table + kDat); }

// No password is needed. The header and field headers are decoded from the raw bytes of `T.dat`
// without going through the data manager.
TableSummary ReadTableSummary(TableDatabase& database, const std::string& table) {
  StoreFile file(database.Store(), table + kDat);
  const double version = TableVersion(*file, table);
  std::vector<uint8_t> bytes(static_cast<size_t>(TableHeaderSize(version)));
  // The header size depends on the detected version, so the length is checked again after
  // `TableVersion` passes.
  if ((*file).GetSize() < static_cast<int64_t>(bytes.size())) Damaged(table, "the file is too short for its header");
  (*file).Seek(0, 0);
  (*file).ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TableSummary summary;
  summary.header = DecodeTableHeader(bytes, version);
  // The version found by `TableVersion` replaces whatever the decoded header holds, because the
  // header's layout was chosen from it.
  summary.header.Version = version;
  if (summary.header.RecordCount < 0) Damaged(table, "the record count is negative");
  // A negative record count has already been rejected, and the field count is bounds-checked by
  // `ReadFieldHeaders`.
  summary.fields = ReadFieldHeaders(*file, table, summary.header.FieldCount, version);
  summary.has_blobs = std::any_of(summary.fields.begin(), summary.fields.end(),
                                  [](const TFieldHeader& f) { return IsBlobType(f.Type); });
  // An open table shows its record-ID column unless the header hides it.
  const uint8_t visibility =
      summary.header.RecordIdVisibility == kRecordIdHidden ? kRecordIdHidden : kRecordIdVisible;
  // Any visibility value other than hidden is treated as visible, so the field definitions match
  // `OpenedTable::ColumnCount`.
  BuildFieldDefs(summary.fields, summary.header.AutoIncFieldName, visibility, summary.field_defs);
  return summary;
}

// ---------------------------------------------------------------------------

class OpenedTable::Client : public TDataManagerClient {
 public:
  // The client the data manager sees while this table is connected. It always reports disk-based
  // and read-only.
  explicit Client(std::string password) : password_(std::move(password)) {}
  // The stored password is overwritten with zeros before the string is freed.
  ~Client() override { std::fill(password_.begin(), password_.end(), '\0'); }
  bool InMemory() const override { return false; }
  bool ReadOnly() const override { return true; }
  // Requests to leave read-only mode are ignored, so the table is never opened for writing.
  void SetReadOnly(bool) override {}
  std::string_view Password() const override { return password_; }

 private:
  std::string password_;
};

// The data manager comes from `qzGetDataManager`. On a thrown exception or any failure code it is
// released again before throwing. `manager_` is set only on success, and a constructor that throws
// never runs the destructor, so a disconnect happens only after a successful connect.
OpenedTable::OpenedTable(TableDatabase& database, const std::string& table, const std::string& password)
    : table_(table), client_(std::make_unique<Client>(password)) {
  TFrimDataManager& manager = qzGetDataManager(table, &database.Stores());
  int result = kOpenOk;
  try {
    result = manager.ConnectDataset(*client_);
  } catch (...) {
    qzReleaseDataManager(manager);
    throw;
  }
  if (result != kOpenOk) {
    qzReleaseDataManager(manager);
    // Known failure codes get their own message, and any other code is shown as a number.
    if (result == kOpenWrongPassword) throw ToolError("wrong password for table \"" + table + "\"");
    if (result == kOpenNoTable) throw ToolError("no table \"" + table + "\"");
    throw ToolError("cannot open table \"" + table + "\" (code " + std::to_string(result) + ")");
  }
  manager_ = &manager;
}

OpenedTable::~OpenedTable() { qzDisconnectDataset(*manager_, *client_); }

// The record-ID column counts as one more column only when the header marks it visible.
int OpenedTable::ColumnCount() const {
  const int stored = manager_->Layout().FieldCount();
  return manager_->Header().RecordIdVisibility == kRecordIdVisible ? stored + 1 : stored;
}

std::vector<std::string> OpenedTable::ColumnNames() const {
  std::vector<std::string> names;
  for (const TFieldHeader& field : manager_->FieldHeaders()) names.push_back(field.Name);
  // The visible record-ID column always comes after the stored fields and takes the header's
  // auto-increment field name.
  if (ColumnCount() > static_cast<int>(names.size())) names.push_back(manager_->Header().AutoIncFieldName);
  return names;
}

// Reads every record and takes the 4-byte ID at the layout's record-ID offset. The pairs sort by
// ID, then by record number. For example, IDs 7, 3, 5 in records 0, 1, 2 give [1, 2, 0].
std::vector<int32_t> OpenedTable::RecordNumbersInIdOrder() {
  std::vector<std::pair<int32_t, int32_t>> ids;  // (record ID, record number)
  std::vector<uint8_t> record(static_cast<size_t>(manager_->RecordSize()));
  const TRecordLayout& layout = manager_->Layout();
  for (int32_t n = 0; n < manager_->RecordCount(); ++n) {
    manager_->ReadRecord(n, record);
    int32_t id = 0;
    std::memcpy(&id, record.data() + layout.RecordIdOffset(), sizeof id);
    ids.emplace_back(id, n);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<int32_t> numbers;
  numbers.reserve(ids.size());
  for (const auto& entry : ids) numbers.push_back(entry.second);
  return numbers;
}

// One record buffer is read once and shared by every column's cell.
std::vector<Cell> OpenedTable::ReadRow(int32_t record_no) {
  std::vector<uint8_t> record(static_cast<size_t>(manager_->RecordSize()));
  manager_->ReadRecord(record_no, record);
  std::vector<Cell> cells;
  for (int field = 0; field < ColumnCount(); ++field) cells.push_back(ReadCell(record, field, record_no));
  return cells;
}

// The record-ID column is tested first, because it has no null flag or stored type of its own.
// After that, null comes before the type, so a null BLOB never reaches the BLOB storage.
Cell OpenedTable::ReadCell(std::vector<uint8_t>& record, int field, int32_t record_no) {
  const TFieldAccess access(manager_->Layout(), record);
  if (manager_->Layout().IsRecordIdField(field)) return NumberCell(std::to_string(access.RecordId()));
  if (access.IsNull(field)) return NullCell();
  const TFieldType type = manager_->Layout().Field(field).Type;
  // BLOB values live outside the record and are fetched by field and record number.
  if (IsBlobType(type)) return ReadBlobCell(type, field, record_no);
  switch (type) {
    case ftString: return TextCell(StringToUtf8(*access.GetString(field)));
    case ftWideString: return TextCell(Utf16ToUtf8(*access.GetWideString(field)));
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: return NumberCell(std::to_string(*access.GetInteger(field)));
    case ftBoolean: return BooleanCell(*access.GetBoolean(field));
    case ftFloat:
    case ftCurrency: return FloatCell(*access.GetFloat(field));
    case ftBCD: return ScaledCell(*access.GetBcd(field));
    case ftDate: return DateCell(*access.GetDateTime(field));
    case ftTime: return TimeCell(*access.GetDateTime(field));
    case ftDateTime: return DateTimeCell(*access.GetDateTime(field));
    case ftBytes: return BinaryCell(*access.GetBytes(field));
    default: break;
  }
  // Reached only by a stored type missing from the switch.
  throw ToolError("table \"" + table_ + "\": field \"" + manager_->Layout().Field(field).Name +
                  "\" has a type the tool cannot show");
}

std::vector<std::string> OpenedTable::ReadSqlRow(int32_t record_no) {
  std::vector<uint8_t> record(static_cast<size_t>(manager_->RecordSize()));
  manager_->ReadRecord(record_no, record);
  std::vector<std::string> literals;
  for (int field = 0; field < ColumnCount(); ++field) literals.push_back(ReadSqlLiteral(record, field, record_no));
  return literals;
}

// Follows the same order of tests as `ReadCell`, but yields SQL text. NULL becomes the literal
// "NULL", and the record ID becomes a bare number.
std::string OpenedTable::ReadSqlLiteral(std::vector<uint8_t>& record, int field, int32_t record_no) {
  const TFieldAccess access(manager_->Layout(), record);
  if (manager_->Layout().IsRecordIdField(field)) return std::to_string(access.RecordId());
  if (access.IsNull(field)) return "NULL";
  const TFieldType type = manager_->Layout().Field(field).Type;
  if (IsBlobType(type)) {
    TFrimBlobStorage* blobs = manager_->BlobStorage();
    if (!blobs) throw ToolError("table \"" + table_ + "\": its BLOB values cannot be read");
    const std::vector<uint8_t> value = blobs->ReadBLOBValue(field, record_no);
    const std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
    // Text BLOBs are converted with `StringToUtf8`, while binary BLOBs keep their bytes, and both
    // are written as SQL strings.
    return SqlString(FieldTypeTraits(type).Text ? StringToUtf8(bytes) : std::string(bytes));
  }
  switch (type) {
    case ftString: return SqlString(StringToUtf8(*access.GetString(field)));
    case ftWideString: return SqlString(Utf16ToUtf8(*access.GetWideString(field)));
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: return SqlInteger(*access.GetInteger(field));
    case ftBoolean: return *access.GetBoolean(field) ? "TRUE" : "FALSE";
    case ftFloat:
    case ftCurrency: return SqlFloat(*access.GetFloat(field));
    case ftBCD: return SqlScaled(*access.GetBcd(field));
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // A date whose day is 0 reads as NULL.
      const std::optional<TTimeStamp> stamp = access.GetTimeStamp(field);
      if (!stamp) return "NULL";
      // A date, time or date-time field each gets its own literal form from the same timestamp. A
      // time uses only its time part.
      return type == ftDate ? SqlDate(*stamp) : type == ftTime ? SqlTime(stamp->Time) : SqlDateTime(*stamp);
    }
    case ftBytes: {
      // Raw bytes are written as an SQL string holding the same bytes.
      const std::vector<uint8_t> bytes = *access.GetBytes(field);
      return SqlString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default: break;
  }
  throw ToolError("table \"" + table_ + "\": field \"" + manager_->Layout().Field(field).Name +
                  "\" has a type the tool cannot write as SQL");
}

// Requires the table's BLOB storage. A table without it throws instead of showing an empty value.
Cell OpenedTable::ReadBlobCell(TFieldType type, int field, int32_t record_no) {
  TFrimBlobStorage* blobs = manager_->BlobStorage();
  if (!blobs) throw ToolError("table \"" + table_ + "\": its BLOB values cannot be read");
  const std::vector<uint8_t> value = blobs->ReadBLOBValue(field, record_no);
  // The type's `Text` trait decides between a UTF-8 text cell and a binary cell.
  if (FieldTypeTraits(type).Text) {
    return TextCell(StringToUtf8(std::string_view(reinterpret_cast<const char*>(value.data()), value.size())));
  }
  return BinaryCell(value);
}

// ---------------------------------------------------------------------------
// Indexes and the table check

namespace {

// Bit i of an index header's `Options` is named by entry i, so the order must follow the bit
// numbers.
constexpr const char* kIndexOptionNames[] = {"primary", "unique", "descending", "case-insensitive",
                                             "expression", "non-maintained"};

// The record-ID key, whether given as `kRecordIdKeyField` or as the layout's record-ID field,
// takes the auto-increment name. A number outside the layout is shown as "#n" rather than read.
std::string KeyFieldName(const TRecordLayout& layout, const std::string& record_id_name, int32_t field) {
  if (field == kRecordIdKeyField || layout.IsRecordIdField(field)) return record_id_name;
  if (field < 0 || field > layout.FieldCount()) return "#" + std::to_string(field);
  return layout.Field(field).Name;
}

// The separator goes only between parts: {"a", "b"} gives "a;b", and an empty list gives "".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// Field numbers outside the stored fields, such as the record-ID key, are skipped. Only string and
// wide-string fields depend on the collation.
bool HasStringKey(const TRecordLayout& layout, const IndexHeaderType& header) {
  return std::any_of(header.FieldNumbers.begin(), header.FieldNumbers.end(), [&](int32_t f) {
    if (f < 0 || f >= layout.FieldCount()) return false;
    const TFieldType type = layout.Field(f).Type;
    return type == ftString || type == ftWideString;
  });
}

// Primary indexes count as unique, so they are checked for duplicate keys as well.
bool IsUniqueIndex(const IndexHeaderType& header) {
  const TIndexOptions options = header.IndexOptions();
  return options.Contains(ixPrimary) || options.Contains(ixUnique);
}

int32_t RecordIdOf(const std::vector<uint8_t>& record, const TRecordLayout& layout) {
  int32_t id = 0;
  std::memcpy(&id, record.data() + layout.RecordIdOffset(), sizeof id);
  return id;
}

// One line for every run of records with equal keys, under the comparison
// the unique-key check of a post uses (so NULLs are equal to each other).
// A body out of key order is sorted afresh so that equal keys meet.
std::vector<std::string> DuplicateKeyLines(const TKeyComparer& keys, const std::vector<int32_t>& body, bool in_order,
                                           const std::vector<std::vector<uint8_t>>& records,
                                           const TRecordLayout& layout) {
  // `order` is a copy, so the index body itself is never reordered. A stable sort keeps body order
  // among equal keys.
  auto record = [&](int32_t n) { return records[static_cast<size_t>(n)].data(); };
  std::vector<int32_t> order = body;
  if (!in_order) {
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return keys.Compare(record(a), record(b)) < 0; });
  }
  // Each run is found by comparing each next record with the run's first, and ends at the first
  // key that differs. Runs of one record are not duplicates.
  constexpr size_t kShown = 10;
  std::vector<std::string> lines;
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    while (end < order.size() && keys.Compare(record(order[start]), record(order[end])) == 0) ++end;
    if (end - start > 1) {
      std::vector<int32_t> run(order.begin() + static_cast<std::ptrdiff_t>(start),
                               order.begin() + static_cast<std::ptrdiff_t>(end));
      // Each reported run is listed by record number. Only the first 10 are named, so a run of 13
      // ends with "and 3 more".
      std::sort(run.begin(), run.end());
      std::vector<std::string> numbers, ids;
      for (size_t k = 0; k < run.size() && k < kShown; ++k) {
        numbers.push_back(std::to_string(run[k]));
        ids.push_back(std::to_string(RecordIdOf(records[static_cast<size_t>(run[k])], layout)));
      }
      std::string line = "duplicate key in records " + Joined(numbers, ", ") + " (record IDs " + Joined(ids, ", ") + ")";
      if (run.size() > kShown) line += " and " + std::to_string(run.size() - kShown) + " more";
      lines.push_back(line);
    }
    start = end;
  }
  return lines;
}

// "BLOB field K" in a line of the BLOB check becomes the field's name.
std::string WithBlobFieldNames(const std::string& line, TFrimBlobStorage& blobs, const TRecordLayout& layout) {
  // The pattern is compiled once and reused for every line.
  static const std::regex ordinal("BLOB field ([0-9]+)");
  std::string text;
  auto from = line.cbegin();
  for (std::sregex_iterator it(line.begin(), line.end(), ordinal), end; it != end; ++it) {
    // Each match is replaced by the name of the field whose BLOB ordinal equals K. When no field
    // matches, the original text is kept.
    const int32_t k = std::stoi((*it)[1].str());
    std::string name = (*it)[0].str();
    for (int f = 0; f < layout.FieldCount(); ++f) {
      if (blobs.BLOBOrdinal(f) == k) name = "field \"" + layout.Field(f).Name + "\"";
    }
    // The text between matches and after the last match is copied through unchanged.
    text.append(from, (*it)[0].first);
    text += name;
    from = (*it)[0].second;
  }
  text.append(from, line.cend());
  return text;
}

}  // namespace

// The whole file, read before the table opens: its data manager keeps T.idx
// to itself while open. Null when there is no such file.
std::optional<std::vector<uint8_t>> ReadStoreBytes(TableDatabase& database, const std::string& name) {
  // An absent file gives `nullopt`, but an empty file gives an empty vector, so callers can tell
  // the two apart.
  if (!database.Store().FileExists(name)) return std::nullopt;
  StoreFile file(database.Store(), name);
  const int64_t size = (*file).GetSize();
  // A negative reported size is read as zero bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  (*file).Seek(0, 0);
  if (!bytes.empty()) (*file).ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Decodes the file without trusting it. An absent file leaves `present` false. An unreadable
// header, or one with no indexes, sets `fault`. A bad index header sets `fault` and drops the
// headers already read. Missing bodies are not a fault: `bodies` is simply left empty.
IndexFileImage DecodeIndexFile(const std::optional<std::vector<uint8_t>>& file, const TRecordLayout& layout,
                               int32_t record_count) {
  IndexFileImage image;
  if (!file) return image;
  image.present = true;
  const std::vector<uint8_t>& bytes = *file;
  const std::optional<TIndexFileHeader> head = DecodeIndexFileHeader(bytes);
  if (!head || head->IndexCount <= 0) {
    image.fault = "its header is missing or invalid";
    return image;
  }
  image.change_counter = head->ChangeCounter;
  size_t offset = kIndexFileHeaderSize;
  for (int32_t i = 0; i < head->IndexCount; ++i) {
    // `DecodeIndexHeader` advances `offset` past each header, so the bodies start where the last
    // header ends.
    std::optional<IndexHeaderType> header = DecodeIndexHeader(bytes, offset, head->Version, layout);
    if (!header) {
      image.fault = "index header " + std::to_string(i) + " is invalid";
      image.headers.clear();
      return image;
    }
    image.headers.push_back(std::move(*header));
  }
  // Each body holds one 4-byte record number per record. For example, 3 indexes over 100 records
  // need 1200 bytes after the headers. With fewer bytes, or with no records, no bodies are
  // returned, and the division avoids overflow.
  const size_t body_bytes = static_cast<size_t>(std::max(record_count, 0)) * 4;
  if (body_bytes == 0 || (bytes.size() - offset) / body_bytes < image.headers.size()) return image;
  for (size_t i = 0; i < image.headers.size(); ++i) {
    std::vector<int32_t> body(static_cast<size_t>(record_count));
    // Record numbers are copied in the machine's byte order.
    std::memcpy(body.data(), bytes.data() + offset, body_bytes);
    offset += body_bytes;
    image.bodies.push_back(std::move(body));
  }
  return image;
}

std::vector<std::string> IndexLines(TableDatabase& database, const std::string& table, const TableSummary& summary) {
  // The layout comes from the decoded summary, not from an opened table. Its null flags depend on
  // the table's version.
  const TRecordLayout layout(summary.fields, TRecordLayout::NullFlagsFixedAtEight(summary.header.Version));
  const IndexFileImage image =
      DecodeIndexFile(ReadStoreBytes(database, table + ".idx"), layout, summary.header.RecordCount);
  // A missing `T.idx` gives no lines and no error. Only a file that is present but unreadable
  // throws.
  if (!image.fault.empty()) throw ToolError("table \"" + table + "\", file \"" + table + ".idx\": " + image.fault);
  std::vector<std::string> lines;
  for (const IndexHeaderType& h : image.headers) {
    std::vector<std::string> fields, descending, case_insensitive, options;
    for (int i = 0; i < h.FieldCount(); ++i) {
      const std::string name = KeyFieldName(layout, summary.header.AutoIncFieldName, h.FieldNumbers[i]);
      fields.push_back(name);
      // Descending and case-insensitive key fields are listed separately, by name, after the full
      // field list.
      if (!h.IsAscending(i)) descending.push_back(name);
      if (h.IsCaseInsensitive(i)) case_insensitive.push_back(name);
    }
    for (size_t bit = 0; bit < std::size(kIndexOptionNames); ++bit) {
      if (h.Options & (1u << bit)) options.push_back(kIndexOptionNames[bit]);
    }
    std::string line = "index " + h.Name + " fields=" + Joined(fields, ";");
    if (!descending.empty()) line += " descending=" + Joined(descending, ";");
    if (!case_insensitive.empty()) line += " case-insensitive=" + Joined(case_insensitive, ";");
    if (!options.empty()) line += " options=" + Joined(options, ",");
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> CheckTable(TableDatabase& database, const std::string& table, const std::string& password,
                                    std::vector<std::string>& notes) {
  std::vector<std::string> problems;
  const std::string who = "table \"" + table + "\": ";
  try {
    // A table whose headers do not decode is reported with that single problem, and nothing else
    // is checked.
    ReadTableSummary(database, table);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
    return problems;
  }
  // Both files are read before the table opens, because the open data manager keeps `T.idx` to
  // itself and may rebuild it.
  const std::optional<std::vector<uint8_t>> index_file = ReadStoreBytes(database, table + ".idx");
  const std::optional<std::vector<uint8_t>> collation =
      ReadStoreBytes(database, table + std::string(kCollationFileExtension));
  std::unique_ptr<OpenedTable> opened;
  try {
    // A table that will not open, for example because of a wrong password, yields that one
    // problem.
    opened = std::make_unique<OpenedTable>(database, table, password);
  } catch (const std::exception& e) {
    problems.push_back(who + "does not open: " + e.what());
    return problems;
  }
  TFrimDataManager& dm = opened->Manager();
  const TRecordLayout& layout = dm.Layout();
  const int32_t count = dm.RecordCount();
  const int64_t record_size = dm.RecordSize();

  // T.dat: the headers, then exactly the records the header counts.
  TAbstractFile* data = dm.DataFile();
  // For example, a 512-byte header and 10 records of 64 bytes need exactly 1152 bytes.
  const int64_t wanted = dm.HeaderLength() + int64_t{count} * record_size;
  const int64_t size = data ? data->GetSize() : 0;
  if (size != wanted) {
    problems.push_back(who + table + ".dat holds " + std::to_string(size) + " bytes; its headers and " +
                       std::to_string(count) + " records take " + std::to_string(wanted));
  }
  // The records as stored, decrypted with their CRC text checked.
  std::vector<std::vector<uint8_t>> records;
  // Records are read only when the file holds them all, so every seek and read stays inside the
  // file.
  if (data && size >= wanted) {
    for (int32_t n = 0; n < count; ++n) {
      std::vector<uint8_t> record(static_cast<size_t>(record_size));
      data->Seek(dm.HeaderLength() + int64_t{n} * record_size, 0);
      data->ReadBuffer(record.data(), record_size);
      if (dm.Encrypted()) {
        try {
          // A CRC mismatch is reported, but the record is still kept, so record numbers stay
          // aligned with the index bodies.
          dm.ChangeBufferEncryption(record.data(), false);
        } catch (const std::exception&) {
          problems.push_back(who + "record " + std::to_string(n) + ": its CRC text does not match its content");
        }
      }
      records.push_back(std::move(record));
    }
  }

  // T.idx, read as stored: opening the table rebuilds a damaged body silently.
  const IndexFileImage image = DecodeIndexFile(index_file, layout, count);
  if (!image.present) {
    problems.push_back(who + table + ".idx is missing");
  } else if (!image.fault.empty()) {
    problems.push_back(who + table + ".idx: " + image.fault);
  } else if (count > 0 && image.change_counter != dm.Header().ChangeCounter) {
    notes.push_back(who + table + ".idx is older than the table (change counter " +
                    std::to_string(image.change_counter) + ", table " + std::to_string(dm.Header().ChangeCounter) +
                    "); the indexes are rebuilt when the table opens");
  } else if (count > 0 && image.bodies.size() != image.headers.size()) {
    problems.push_back(who + table + ".idx is too short for its index bodies");
  } else if (!records.empty()) {
    // The stored collation text is compared with the current fingerprint. Indexes with string keys
    // are checked for order only when the two match.
    const std::string stored_collation = collation ? std::string(collation->begin(), collation->end()) : "";
    const bool collation_current = stored_collation == KeyCollationFingerprint();
    for (size_t i = 0; i < image.headers.size(); ++i) {
      const IndexHeaderType& header = image.headers[i];
      const std::vector<int32_t>& body = image.bodies[i];
      const std::string index = who + "index \"" + header.Name + "\": ";
      // The permutation test comes first, because the order test below uses body entries as
      // indexes into `records`.
      if (!IsRecordPermutation(body, count)) {
        problems.push_back(index + "its body is not a permutation of the record numbers");
        continue;
      }
      if (!collation_current && HasStringKey(layout, header)) {
        notes.push_back(index + "sorted under another collation; its order is not checked");
        continue;
      }
      const TKeyComparer keys(layout, header);
      bool in_order = true;
      // The order test stops at the first inversion. `in_order` then tells `DuplicateKeyLines` to
      // sort afresh.
      for (size_t j = 1; j < body.size(); ++j) {
        const auto a = static_cast<size_t>(body[j - 1]), b = static_cast<size_t>(body[j]);
        if (keys.Compare(records[a].data(), records[b].data()) > 0) {
          problems.push_back(index + "out of key order at position " + std::to_string(j) + ": record " +
                             std::to_string(a) + " comes before record " + std::to_string(b));
          in_order = false;
          break;
        }
      }
      // Only primary and unique indexes are checked for duplicate keys.
      if (IsUniqueIndex(header)) {
        for (const std::string& line : DuplicateKeyLines(keys, body, in_order, records, layout)) {
          problems.push_back(index + line);
        }
      }
    }
  }

  // BLOB parts, overlaps and every value's CRC.
  if (dm.HasBLOBFields()) {
    TFrimBlobStorage* blobs = dm.BlobStorage();
    if (!blobs) {
      problems.push_back(who + "its BLOB files cannot be read");
    } else {
      // Each line from the BLOB storage's own check is prefixed with the table, and its ordinals
      // are replaced by field names.
      for (const std::string& line : blobs->Check()) {
        problems.push_back(who + WithBlobFieldNames(line, *blobs, layout));
      }
    }
  }
  return problems;
}

}  // namespace frim::tool
