/*
 * Imports customers or goods from CSV in two steps. PlanCsvImport parses the bytes, maps the
 * header to the table's fields, and turns each non-blank record into stored values or a refusal.
 * It then marks duplicates against the table and against earlier lines, and assigns IDs, all
 * without writing anything. AddCsvRows inserts the plan's accepted rows in one commit, with
 * duplicates only when asked. The plan's counters let a caller show totals before choosing.
 */
#include "app/data/csv_import.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/data/bound_query.h"
#include "app/data/business_schema.h"
#include "app/data/csv_reader.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

using Table = BusinessDatabase::Table;

// Beyond this a file's ID is renewed: the IDs after it must not run out.
constexpr int64_t kLargestKeptId = 999'999'999'999'999;

const TableSpec& SpecOf(Table table) { return table == Table::kCustomers ? CustomersTable() : GoodsTable(); }

// The key two records share when they are the same customer or item.
QString CustomerKey(const QString& bill_to, const QString& address1, const QString& address2) {
  // Joining with U+001F keeps "ab"+"c" distinct from "a"+"bc", and case folding makes "ACME" match
  // "acme". Only the bill name and the first two bill addresses are compared.
  return bill_to.toCaseFolded() + QChar(0x1F) + address1.toCaseFolded() + QChar(0x1F) + address2.toCaseFolded();
}

QString ItemKey(const QString& description, const std::optional<Money>& price) {
  // Comparing Units makes 9.5 and 9.50 the same key. No price leaves the suffix empty, which
  // differs from a zero price.
  return description.toCaseFolded() + QChar(0x1F) + (price ? QString::number(price->Units()) : QString());
}

// With a comma as the decimal mark, "1,50" becomes "1.50" before parsing, while "1.234,50" is
// refused. With a point, the trimmed text goes to Money::Parse unchanged.
std::optional<Money> ReadNumber(QString text, QChar point) {
  text = text.trimmed();
  if (point != u'.') {
    // With a comma for decimals, a point is a thousands mark or a slip.
    if (text.contains(u'.')) return std::nullopt;
    text.replace(point, u'.');
  }
  return Money::Parse(text.toStdString());
}

QDate ReadDate(const QString& text) {
  QDate date = QDate::fromString(text, Qt::ISODate);
  if (!date.isValid()) date = QDate::fromString(text, "dd-MMM-yyyy");  // as the lists show it
  return date;
}

// What the file says for each field of the table.
class RowReader {
 public:
  RowReader(const TableSpec& spec, const CsvImportOptions& options) : spec_(spec), options_(options) {}

  // Maps the header; false when the table's name field is missing.
  bool MapHeader(const QStringList& header, QStringList* ignored) {
    // Header cells are trimmed and matched case-insensitively. The first column naming a field
    // wins, and unknown names or later repeats go to ignored; blank names are dropped silently.
    for (qsizetype col = 0; col < header.size(); ++col) {
      const QString name = header[col].trimmed();
      const auto field = std::find_if(spec_.fields.begin(), spec_.fields.end(), [&](const FieldSpec& f) {
        return name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0;
      });
      if (field == spec_.fields.end() || columns_.count(size_t(field - spec_.fields.begin()))) {
        if (!name.isEmpty()) ignored->append(name);
        continue;
      }
      columns_[size_t(field - spec_.fields.begin())] = col;
    }
    // The header's width lets Convert refuse non-blank cells that lie beyond it.
    width_ = header.size();
    return columns_.count(1) > 0;  // BillTo or Description
  }

  bool HasColumn(size_t field) const { return columns_.count(field) > 0; }

  QStringList Texts(const QStringList& record) const {
    QStringList texts;
    for (size_t i = 0; i < spec_.fields.size(); ++i) {
      const auto column = columns_.find(i);
      // A field with no column, or a record shorter than the header, gives an empty text. The
      // result always has one entry per spec field, aligned by index.
      texts.append(column != columns_.end() && column->second < record.size() ? record[column->second] : QString());
    }
    return texts;
  }

  // Whether the record holds nothing at all.
  static bool Empty(const QStringList& record) {
    return std::all_of(record.begin(), record.end(), [](const QString& text) { return text.trimmed().isEmpty(); });
  }

  // The stored values of a record, or why it is refused.
  QString Convert(const QStringList& record, const QStringList& texts, std::vector<SqlValue>* values) const {
    // Extra cells that are blank, such as trailing commas, are tolerated.
    for (qsizetype col = width_; col < record.size(); ++col) {
      if (!record[col].trimmed().isEmpty()) return "The row has more fields than the header has columns.";
    }
    if (texts[1].trimmed().isEmpty()) {
      return spec_.fields[1].name == std::string("BillTo") ? "BillTo is empty: a customer needs a name."
                                                           : "Description is empty: an item needs a description.";
    }
    // Every value starts as null. The loop begins at 1 because the ID in slot 0 is filled later by
    // PlanCsvImport, never converted here.
    values->assign(spec_.fields.size(), std::monostate());
    for (size_t i = 1; i < spec_.fields.size(); ++i) {
      const FieldSpec& field = spec_.fields[i];
      const QString name = QString::fromLatin1(field.name);
      const QString& text = texts[qsizetype(i)];
      SqlValue& value = (*values)[i];
      switch (field.kind) {
        case FieldKind::kString: {
          if (text.contains(QChar(0))) return name + " holds a NUL character.";
          // Characters are checked before bytes. 250 copies of "é" pass the first check but are
          // 500 UTF-8 bytes, so the second check refuses them.
          if (text.size() > field.size) {
            return QString("%1 is longer than its field: %2 characters, at most %3.")
                .arg(name).arg(text.size()).arg(field.size);
          }
          // The table keeps the UTF-8 bytes: accented letters take more room.
          const QByteArray utf8 = text.toUtf8();
          if (utf8.size() > field.size) {
            return QString("%1 does not fit its field: %2 bytes in UTF-8, at most %3.")
                .arg(name).arg(utf8.size()).arg(field.size);
          }
          // Empty text stays null rather than becoming an empty string.
          if (!text.isEmpty()) value = utf8.toStdString();
          break;
        }
        case FieldKind::kBlob:
          if (!text.isEmpty()) value = text.toStdString();
          break;
        case FieldKind::kFloat: {
          // In Goods, every float field other than Price is a rate; Customers has no float fields.
          const bool rate = name != QLatin1String("Price");
          if (text.trimmed().isEmpty()) {
            // A blank Tax1 or Tax2 takes the configured default, but a blank Price stays null.
            if (rate) value = (name == QLatin1String("Tax1") ? options_.default_tax1 : options_.default_tax2).ToDouble();
            break;  // an item may have no price yet
          }
          const std::optional<Money> number = ReadNumber(text, options_.decimal_point);
          if (!number) return QString("%1 \"%2\" is not a number.").arg(name, text);
          if (rate && !IsValidRate(*number)) return QString("%1 \"%2\" is not between 0 and 100.").arg(name, text);
          value = number->ToDouble();
          break;
        }
        case FieldKind::kDate: {
          // DateAdded gets today's date only when the file has no such column. A column that is
          // present but blank leaves the value null.
          if (!HasColumn(i)) {
            value = DateValue(options_.today);
            break;
          }
          if (text.trimmed().isEmpty()) break;
          const QDate date = ReadDate(text.trimmed());
          if (!date.isValid()) return QString("%1 \"%2\" is not a date (YYYY-MM-DD).").arg(name, text);
          value = DateValue(date);
          break;
        }
        // ID is filled in by PlanCsvImport, and neither table has a boolean field.
        case FieldKind::kLargeint:
        case FieldKind::kBoolean: break;
      }
    }
    return {};
  }

 private:
  const TableSpec& spec_;
  const CsvImportOptions& options_;
  std::map<size_t, qsizetype> columns_;  // field index -> column
  qsizetype width_ = 0;
};

// The IDs and duplicate keys of the records already in the table.
void ReadExisting(BusinessDatabase& database, Table table, std::set<int64_t>* ids,
                  std::map<QString, int64_t>* keys) {
  BoundQuery aux = database.Aux();
  frim::TFrimQuery& rows = table == Table::kCustomers
                               ? aux.OpenRows("select ID, BillTo, BillAddress1, BillAddress2 from Customers")
                               : aux.OpenRows("select ID, Description, Price from Goods");
  auto text = [&rows](const char* field) { return QString::fromStdString(rows.FieldByName(field).AsString()); };
  for (; !rows.Eof(); rows.Next()) {
    const frim::TField& id_field = rows.FieldByName("ID");
    // A null ID is recorded as 0. With emplace, the first ID wins when the table already holds
    // duplicate keys.
    const int64_t id = id_field.IsNull() ? 0 : id_field.AsLargeInt();
    ids->insert(id);
    QString key;
    if (table == Table::kCustomers) {
      key = CustomerKey(text("BillTo"), text("BillAddress1"), text("BillAddress2"));
    } else {
      const frim::TField& price = rows.FieldByName("Price");
      key = ItemKey(text("Description"), price.IsNull() ? std::nullopt : Money::FromDouble(price.AsFloat()));
    }
    keys->emplace(key, id);
  }
  rows.Close();
}

// A null price gives nullopt, matching how ReadExisting keys a row with no price.
std::optional<Money> StoredPrice(const SqlValue& value) {
  if (const double* price = std::get_if<double>(&value)) return Money::FromDouble(*price);
  return std::nullopt;
}

}  // namespace

// Uses the same filter that AddCsvRows uses to skip rows, so this is the number it inserts unless
// the engine throws.
int CsvImportPlan::Addable(bool with_duplicates) const {
  return int(std::count_if(rows.begin(), rows.end(), [&](const CsvImportRow& row) {
    return !row.Refused() && (with_duplicates || !row.Duplicate());
  }));
}

int CsvImportPlan::Refused() const {
  return int(std::count_if(rows.begin(), rows.end(), [](const CsvImportRow& row) { return row.Refused(); }));
}

int CsvImportPlan::Duplicates() const {
  return int(std::count_if(rows.begin(), rows.end(),
                           [](const CsvImportRow& row) { return !row.Refused() && row.Duplicate(); }));
}

CsvImportPlan PlanCsvImport(BusinessDatabase& database, Table table, const QByteArray& bytes,
                            const CsvImportOptions& options) {
  CsvImportPlan plan;
  plan.table = table;
  const TableSpec& spec = SpecOf(table);
  for (const FieldSpec& field : spec.fields) plan.fields.append(QString::fromLatin1(field.name));

  // A parse failure or an empty file returns a plan with an error and no rows.
  const CsvReader::Result csv = CsvReader::Read(bytes);
  if (!csv.ok) {
    plan.error = csv.error;
    return plan;
  }
  if (csv.records.empty()) {
    plan.error = "The file is empty.";
    return plan;
  }
  RowReader reader(spec, options);
  // Index 1 is BillTo or Description, the one column a row cannot do without.
  if (!reader.MapHeader(csv.records.front(), &plan.ignored_columns)) {
    plan.error = QString("The first line of the file names no \"%1\" column. It must name the columns: %2.")
                     .arg(plan.fields[1], plan.fields.join(", "));
    return plan;
  }

  std::set<int64_t> taken;
  std::map<QString, int64_t> existing;
  ReadExisting(database, table, &taken, &existing);
  std::map<QString, int> earlier;  // key -> line of an accepted row

  // Record 0 is the header. csv.lines gives each record's line in the file for messages. Blank
  // records produce no row at all.
  for (size_t r = 1; r < csv.records.size(); ++r) {
    const QStringList& record = csv.records[r];
    if (RowReader::Empty(record)) continue;
    CsvImportRow row;
    row.line = csv.lines[r];
    row.texts = reader.Texts(record);
    row.refusal = reader.Convert(record, row.texts, &row.values);
    if (!row.Refused()) {
      // The goods key uses the converted price, so "9.5" and "9,50" match an existing 9.50.
      const QString key = table == Table::kCustomers
                              ? CustomerKey(row.texts[1], row.texts[3], row.texts[5])
                              : ItemKey(row.texts[1], StoredPrice(row.values[2]));
      // A match in the table takes precedence over an earlier line. Only rows that are not
      // duplicates enter earlier, so a third copy points to the first line rather than the second.
      if (const auto found = existing.find(key); found != existing.end()) {
        row.duplicate_of = QString("%1 %2").arg(table == Table::kCustomers ? "customer" : "item").arg(found->second);
      } else if (const auto seen = earlier.find(key); seen != earlier.end()) {
        row.duplicate_of = QString("line %1").arg(seen->second);
      } else {
        earlier.emplace(key, row.line);
      }
    }
    plan.rows.push_back(std::move(row));
  }

  // IDs: the file's own where free, then the next ones after all of them.
  std::vector<CsvImportRow*> unnumbered;
  for (CsvImportRow& row : plan.rows) {
    if (row.Refused()) continue;
    bool ok = false;
    // A file ID is kept if it parses, is positive, is at most kLargestKeptId, and is not yet used
    // by the table or an earlier row. Refused rows get no ID.
    const qlonglong id = row.texts[0].trimmed().toLongLong(&ok);
    if (ok && id > 0 && id <= kLargestKeptId && taken.insert(id).second) row.id = id;
    else unnumbered.push_back(&row);
  }
  // Suppose the table holds IDs 1, 2 and 7 and the file gives 3, 3 and a blank. The first 3 is
  // kept, and the other two become 8 and 9. Taking the max with 0 makes next 1 when the only ID
  // taken is a null counted as 0.
  int64_t next = taken.empty() ? 1 : std::max<int64_t>(*taken.rbegin(), 0) + 1;
  for (CsvImportRow* row : unnumbered) row->id = next++;
  for (CsvImportRow& row : plan.rows) {
    // The ID is copied into slot 0, where the insert binds it.
    if (!row.Refused()) row.values[0] = row.id;
  }
  return plan;
}

int AddCsvRows(BusinessDatabase& database, const CsvImportPlan& plan, bool with_duplicates,
               const std::function<void(size_t row)>& before_row) {
  int added = 0;
  // All inserts share one commit. before_row receives the row's index in plan.rows, not a count of
  // added rows.
  database.InOneCommit([&] {
    BoundQuery aux = database.Aux();
    for (size_t i = 0; i < plan.rows.size(); ++i) {
      const CsvImportRow& row = plan.rows[i];
      if (row.Refused() || (row.Duplicate() && !with_duplicates)) continue;
      if (before_row) before_row(i);
      const std::vector<SqlValue>& v = row.values;
      if (plan.table == Table::kCustomers) {
        aux.Exec(
            "insert into Customers (ID, BillTo, ShipTo, BillAddress1, ShipAddress1, BillAddress2, ShipAddress2, "
            "BillAddress3, ShipAddress3, Phone, Fax, Email, Notes) values (:ID, :BillTo, :ShipTo, :BillAddress1, "
            ":ShipAddress1, :BillAddress2, :ShipAddress2, :BillAddress3, :ShipAddress3, :Phone, :Fax, :Email, "
            ":Notes)",
            {{"ID", v[0]}, {"BillTo", v[1]}, {"ShipTo", v[2]}, {"BillAddress1", v[3]}, {"ShipAddress1", v[4]},
             {"BillAddress2", v[5]}, {"ShipAddress2", v[6]}, {"BillAddress3", v[7]}, {"ShipAddress3", v[8]},
             {"Phone", v[9]}, {"Fax", v[10]}, {"Email", v[11]}, {"Notes", v[12]}});
      } else {
        aux.Exec(
            "insert into Goods (ID, Description, Price, Tax1, Tax2, Vendor, Notes, DateAdded) values (:ID, "
            ":Description, :Price, :Tax1, :Tax2, :Vendor, :Notes, :DateAdded)",
            {{"ID", v[0]}, {"Description", v[1]}, {"Price", v[2]}, {"Tax1", v[3]}, {"Tax2", v[4]},
             {"Vendor", v[5]}, {"Notes", v[6]}, {"DateAdded", v[7]}});
        // A NULL parameter is stored as 0 in a number or date field.
        if (std::holds_alternative<std::monostate>(v[2])) {
          // Reset after the insert so that a blank price reads back as no price rather than 0.
          aux.Exec("update Goods set Price=NULL where ID=:ID", {{"ID", v[0]}});
        }
        if (std::holds_alternative<std::monostate>(v[7])) {
          aux.Exec("update Goods set DateAdded=NULL where ID=:ID", {{"ID", v[0]}});
        }
      }
      ++added;
    }
  });
  // The number of rows inserted, which matches Addable(with_duplicates).
  return added;
}

}  // namespace brellum
