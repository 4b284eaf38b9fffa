#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QString>
#include <QStringList>

#include "app/data/business_database.h"
#include "app/data/list_order.h"
#include "app/money/money.h"

namespace brellum {

// What a list shows: its table, the statement it opens (the part before the
// order clause), the fields of its grid columns and its initial order.
struct ListSpec {
  BusinessDatabase::Table table;
  const char* select_head;  // "select * from customers order by "
  std::vector<std::string> grid_fields;
  ListOrder order;
  const char* name_field;   // the field the letter filters test
};

// One list query of the business database: its records in list order under
// the list's filter, the current record, and the record being edited.
// Every post and delete is committed before it returns. Engine errors pass
// through as exceptions (std::exception) with the engine's message.
class ListStore {
 public:
  ListStore(BusinessDatabase& database, frim::TFrimQuery& query, ListSpec spec);
  virtual ~ListStore();

  // Opens the list in its order; when relocating, the current record stays
  // current if it is still listed.
  void Load(bool relocate);
  bool IsOpen() const;

  ListOrder& Order() { return spec_.order; }
  const ListSpec& Spec() const { return spec_; }

  // The grid texts of every listed record, in list order; a price shows the
  // currency symbol in front.
  std::vector<QStringList> Rows(const QString& currency);
  QStringList CurrentRow(const QString& currency);
  int Count();
  // Visits every listed record in list order, as the list's query holds it.
  void VisitListed(const std::function<void(const frim::TFrimQuery&)>& visit) {
    Walk([&] { visit(query_); });
  }

  // 0 when there is no current record.
  int64_t CurrentId();
  // Makes the record with that ID current; false when it is not listed.
  bool Locate(int64_t id);

  // A letter 'A'..'Z', or 0 for ALL; moves to the first listed record.
  void SetNameFilter(char letter);
  bool Filtered() const { return filter_letter_ != 0; }
  // Applies FilterText() again and moves to the first listed record.
  void Refilter();

  // Editing the current record: fields are written only between BeginEdit
  // (or New) and Post or Cancel.
  void BeginEdit();
  bool Editing() const;
  bool Inserting() const;
  virtual void Post();
  void Cancel();
  virtual void Delete();

  QString Text(const char* field) const;
  void SetText(const char* field, const QString& text);
  std::optional<Money> Amount(const char* field) const;
  void SetAmount(const char* field, std::optional<Money> amount);
  QDate Date(const char* field) const;
  void SetDate(const char* field, const QDate& date);
  bool Bool(const char* field) const;
  void SetBool(const char* field, bool value);
  void SetInt(const char* field, int64_t value);

  // The grid columns (a list whose columns follow the settings).
  void SetGridFields(std::vector<std::string> fields) { spec_.grid_fields = std::move(fields); }

  BusinessDatabase& Database() { return database_; }

 protected:
  // A new record with the next ID, in the insert state.
  void AppendWithNextId();
  // A new record without an ID yet, in the insert state.
  void Append();
  // The filter the list is opened with; built from fixed texts only.
  virtual std::string FilterText() const;
  frim::TFrimQuery& Query() { return query_; }
  // Visits every listed record in list order, then makes the current record
  // current again; the walk does not count as the user moving.
  void Walk(const std::function<void()>& visit);

 private:
  QString GridText(const std::string& field, const QString& currency) const;

  BusinessDatabase& database_;
  frim::TFrimQuery& query_;
  ListSpec spec_;
  char filter_letter_ = 0;
};

class CustomerStore : public ListStore {
 public:
  explicit CustomerStore(BusinessDatabase& database);
  // Appends a customer with the next ID (not yet posted).
  void New();
  // Whether a customer has this name and these first two address lines,
  // letters compared without regard to case.
  bool HasCustomer(const QString& bill_to, const QString& address1, const QString& address2);
  // The fields of the customer editor, in the order of its edit boxes.
  static const std::vector<const char*>& EditorFields();
};

class GoodsStore : public ListStore {
 public:
  explicit GoodsStore(BusinessDatabase& database);
  // Appends an item with the next ID, the default tax rates and today's date
  // (not yet posted).
  void New(Money tax1, Money tax2, const QDate& today);
  // Whether an item has this description (in any case) and this price.
  bool HasItem(const QString& description, std::optional<Money> price);
};

// "05-Mar-2024": the date format of the lists and editors.
QString DisplayDate(const QDate& date);

}  // namespace brellum
