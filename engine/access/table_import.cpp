/*
 * Creates a table shaped like a source dataset and copies the source's records into it. Before any
 * change it refuses an open or busy table and a missing source, then opens the source if it is
 * closed; SourceOpener closes it again on every way out. Field definitions are mapped, named index
 * definitions are copied, and BLOB-like fields whose first value starts with the old bitmap header
 * become Graphic. The table is then created and opened, and records are appended one at a time.
 * Each problem goes through remark, which adds a CR LF line to the log and makes the result false.
 */
#include "engine/access/table_import.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/access/frim_table.h"
#include "engine/access/table_copy.h"
#include "engine/dataset/data_source.h"
#include "engine/dataset/field.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/dataset/stream.h"
#include "engine/platform/exception.h"
#include "engine/tables/blob_value.h"

namespace frim {

namespace {

// Longer field names are cut to this length, and the cut is logged.
constexpr size_t kMaxImportedNameLength = 253;
constexpr const char* kLineEnd = "\r\n";

struct MappedType {
  TFieldType type;
  int size;
  bool replaced;  // the source type cannot be stored as it is
};

// Examples: FixedChar 12 becomes String 12; BCD becomes Float with size 0; an unlisted type with
// size 0 becomes Largeint, and one with size 5 becomes String 5, both marked replaced.
MappedType MapFieldType(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return {ftString, size, false};
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftLargeint:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftAutoInc:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      // These types keep their type, and their size is set to 0.
      return {type, 0, false};
    case ftBCD:
      return {ftFloat, 0, false};
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return {ftBlob, 0, false};
    case ftWideString:
    case ftFloat:
    case ftCurrency:
    case ftBytes:
      return {type, size, false};
    default:
      return {size <= 0 ? ftLargeint : ftString, size, true};
  }
}

// The BLOB-like source types whose first value is looked at for the old
// bitmap header.
bool IsSourceBlobType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// Up to 16 bytes are read; an empty value is never a header.
bool StartsWithGraphicHeader(TDataSet& source, TField& field) {
  std::unique_ptr<TStream> in = source.CreateBlobStream(field, bmRead);
  std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(in->Size(), 16)));
  if (head.empty()) return false;
  in->ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
  return IsStreamGraphic(head.data(), head.size());
}

// Closes the source again on the way out when the import opened it.
class SourceOpener {
 public:
  // Whether the source was closed is recorded before Open, so only a source that the import opened
  // is closed again.
  explicit SourceOpener(TDataSet& source) : source_(source), opened_(!source.Active()) {
    if (opened_) source_.Open();
  }
  ~SourceOpener() {
    if (!opened_) return;
    try {
      source_.Close();
    } catch (const std::exception&) {
      // Closing the source cannot change what was imported.
    }
  }
  SourceOpener(const SourceOpener&) = delete;
  SourceOpener& operator=(const SourceOpener&) = delete;

 private:
  TDataSet& source_;
  bool opened_;
};

}  // namespace

bool ImportTable(TFrimTable& table, TDataSource* source, const TIndexDefs* index_defs, std::string& log) {
  if (table.Active()) throw Exception("Error in TFrimDataset.InternalImportTable - table is opened.");
  {
    // The scope destroys the maintenance table, and so disconnects it, before the import goes on.
    TMaintenanceTable connection(table, table.TableName());
    connection.CheckNotBusy(table.TableName(), "TFrimDataSet.InternalImportTable");
  }
  if (!source) throw Exception("Error in TFrimDataset.ImportTable - dataSource 0 pointer.");
  if (!source->DataSet()) throw Exception("Error in TFrimDataset.ImportTable - dataSet 0 pointer.");
  TDataSet& src = *source->DataSet();
  SourceOpener opener(src);
  bool result = true;
  // Any remark makes the result false, even when every record is copied.
  auto remark = [&](const std::string& line) {
    log += line + kLineEnd;
    result = false;
  };

  // The structure.
  TFieldDefs& defs = table.FieldDefs();
  defs.Clear();
  table.IndexDefs().Clear();
  const TFieldDefs& source_defs = src.FieldDefs();
  // Positions in defs are stored next to the untruncated source names, because FindField on the
  // source needs the original name.
  std::vector<int> blob_defs;  // positions in defs of BLOB-like source fields
  std::vector<std::string> blob_sources;
  for (int i = 0; i < source_defs.Count(); ++i) {
    const TFieldDef& sd = source_defs[i];
    std::string name = sd.Name();
    if (name.size() > kMaxImportedNameLength) {
      name.resize(kMaxImportedNameLength);
      remark("Field name longer than " + std::to_string(kMaxImportedNameLength) +
             " chars is not supported! FieldName = " + name + " is truncated.");
    }
    const MappedType mapped = MapFieldType(sd.DataType(), sd.Size());
    if (mapped.replaced) {
      remark("Field type not supported! FieldName = " + name + ". Field type will be replaced to " +
             (mapped.type == ftLargeint ? "ftLargeInt." : "ftString."));
    }
    defs.Add(name, mapped.type, mapped.size, sd.Required());
    if (IsSourceBlobType(sd.DataType())) {
      blob_defs.push_back(defs.Count() - 1);
      blob_sources.push_back(sd.Name());
    }
  }
  if (index_defs) {
    for (int i = 0; i < index_defs->Count(); ++i) {
      const TIndexDef& id = (*index_defs)[i];
      // Unnamed index definitions are skipped.
      if (id.Name().empty()) continue;
      TIndexOptions options;
      // Only these four options are copied; others, such as ixNonMaintained, are dropped.
      for (TIndexOption o : {ixPrimary, ixUnique, ixDescending, ixCaseInsensitive}) {
        if (id.Options().Contains(o)) options.Include(o);
      }
      TIndexDef& copy = table.IndexDefs().Add(id.Name(), id.Fields(), options);
      copy.SetDescFields(id.DescFields());
      copy.SetCaseInsFields(id.CaseInsFields());
    }
  }
  // Values carrying the old bitmap header make the field a Graphic field.
  if (!blob_defs.empty()) {
    // Only the first record is examined; the copy loop below starts again from First.
    src.First();
    if (!src.Eof()) {
      for (size_t k = 0; k < blob_defs.size(); ++k) {
        TField* field = src.FindField(blob_sources[k]);
        if (field && StartsWithGraphicHeader(src, *field)) defs[blob_defs[k]].SetDataType(ftGraphic);
      }
    }
  }

  try {
    // Failing to create or open the table is logged and returns false instead of raising.
    table.CreateTable();
  } catch (const std::exception&) {
    remark("Table cannot be created!");
    return false;
  }
  try {
    table.Open();
  } catch (const std::exception&) {
    remark("Table cannot be opened!");
    return false;
  }

  // The records.
  const int count = src.RecordCount();
  // With three records the step is 33.33, so the reports are 0, 33, 66 (after flooring) and then
  // 100 at the end.
  const double step = count > 0 ? 100.0 / count : 0.0;
  double percent = 0;
  for (src.First(); !src.Eof(); src.Next()) {
    // A stop request returns false at once, with no 100 report; the table stays open.
    if (ReportProgress(table, percent)) return false;
    percent += step;
    try {
      table.Append();
      for (const auto& field : src.Fields()) {
        // Only data fields holding a value are copied, so a NULL source value leaves the target
        // field NULL.
        if (field->FieldKind() != fkData || field->IsNull()) continue;
        if (defs.IndexOf(field->FieldName()) < 0) continue;
        TField* target = table.FindField(field->FieldName());
        if (target) AssignFieldValue(*field, *target);
      }
      table.Post();
    } catch (const std::exception&) {
      // The log gives the source's RecNo of the record that was skipped.
      remark("Insert records error, record number = !" + std::to_string(src.RecNo()));
      try {
        // Cancel returns the table to browse state, so the next Append starts cleanly.
        table.Cancel();
      } catch (const std::exception&) {
        // The next Append starts from browse mode either way.
      }
    }
  }
  ReportProgress(table, 100);
  return result;
}

}  // namespace frim
