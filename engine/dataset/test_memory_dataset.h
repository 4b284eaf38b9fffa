/*
 * Keeps rows in a std::vector and moves them in and out of fixed-layout record buffers for the
 * dataset base class. GetRecord copies the row at the cursor into a buffer, field reads and writes
 * work on slots of the active buffer, and InternalPost or InternalAddRecord turns the buffer back
 * into a Row. A BLOB slot holds an index into blob_pool_; each fetch and each written BlobStream
 * adds pool entries, and InternalClose empties the pool. The cursor pos_ runs from -1, before the
 * first row, to rows.size(), after the last, and each row's id serves as its bookmark.
 */
#pragma once
// TTestDataSet: a dataset over rows kept in a std::vector, for the tests of
// the dataset layer. It implements the record-buffer protocol plainly:
//   buffer = [record id: 4][bookmark flag: 1] then per column
//            [present: 1][value: DataSize bytes, or a 4-byte BLOB handle]
// BLOB values live in a pool the buffers point into. A column may be
// declared unique; posting a duplicate raises EDatabaseError("key violation").

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/dataset.h"
#include "engine/dataset/stream.h"

namespace frim::testing {

class TTestDataSet : public TDataSet {
 public:
  struct Column {
    std::string name;
    TFieldType type;
    int size = 0;
    bool required = false;
  };
  // A stored value: native bytes (BLOBs: the content), or nullopt for NULL.
  using Value = std::optional<std::vector<uint8_t>>;
  struct Row {
    int32_t id;
    std::vector<Value> values;
  };

  // The column slots start at offset 5, after the id and the flag, and each takes a present byte
  // plus its slot. For a first column whose data size is 4 and a BLOB second column, offsets_ is
  // {5, 10} and record_size_ is 15.
  explicit TTestDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
    int offset = 5;
    for (const Column& c : columns_) {
      offsets_.push_back(offset);
      offset += 1 + SlotSize(c);
    }
    record_size_ = offset;
  }

  std::vector<Row> rows;
  // Index of a column whose values must be unique, or -1.
  int unique_column = -1;
  bool read_only = false;
  // Stands in for a filter language: judges the record for a non-blank Filter.
  std::function<bool(TDataSet&)> text_filter;
  // Lets a test make FilterChanged refuse a filter.
  std::function<void()> on_filter_changed;
  int internal_posts = 0;
  // Counts InternalClose calls (it may outlive the dataset).
  int* closes = nullptr;

  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert) DatabaseError(dberr::kNotEditing);
    return std::make_unique<BlobStream>(*this, field, mode);
  }

 protected:
  TRecordBuffer AllocRecordBuffer() override {
    // The space for calculated fields follows the stored columns, so the buffer is longer than
    // record_size_.
    return TRecordBuffer(static_cast<size_t>(record_size_ + CalcFieldsSize()), 0);
  }

  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool do_check) override {
    const int count = static_cast<int>(rows.size());
    switch (mode) {
      case gmNext:
        // With 2 rows and pos_ 1, gmNext gives 1 + 1 >= 2, so pos_ becomes 2, past the last row,
        // and the result is EOF.
        if (pos_ + 1 >= count) {
          pos_ = count;
          return grEOF;
        }
        ++pos_;
        break;
      case gmPrior:
        // Clamping first means a cursor left beyond a shrunken row list steps back onto the last
        // row.
        if (pos_ > count) pos_ = count;
        if (pos_ - 1 < 0) {
          pos_ = -1;
          return grBOF;
        }
        --pos_;
        break;
      case gmCurrent:
        if (pos_ < 0 || pos_ >= count) {
          // Without do_check an off-row cursor only reports grError.
          if (do_check) DatabaseError("No current record");
          return grError;
        }
        break;
    }
    // Each fetch adds new pool entries for the row's BLOBs, so the pool grows until the next
    // close.
    RowToBuffer(rows[static_cast<size_t>(pos_)], buffer);
    return grOK;
  }

  void InternalInitRecord(TRecordBuffer& buffer) override { std::fill(buffer.begin(), buffer.end(), 0); }

  bool GetFieldData(const TField& field, std::span<uint8_t> dest) override {
    // FieldNo is 1-based, while columns_ and offsets_ are 0-based.
    const size_t column = static_cast<size_t>(field.FieldNo() - 1);
    const TRecordBuffer& buffer = ActiveRecordBuffer();
    const uint8_t* p = buffer.data() + offsets_[column];
    if (p[0] == 0) return false;
    // An empty dest asks only whether the value is NULL. A BLOB's pool index is never copied out;
    // its content is read through CreateBlobStream.
    if (!dest.empty() && !IsBlobType(columns_[column].type)) {
      std::memcpy(dest.data(), p + 1, std::min<size_t>(dest.size(), SlotSize(columns_[column])));
    }
    return true;
  }

  void SetFieldData(TField& field, std::optional<std::span<const uint8_t>> data) override {
    const size_t column = static_cast<size_t>(field.FieldNo() - 1);
    uint8_t* p = ActiveRecordBuffer().data() + offsets_[column];
    // Zeroing the whole slot first leaves no stale bytes after shorter data, and a nullopt value
    // then stays NULL, with its present byte at 0.
    std::memset(p, 0, 1 + static_cast<size_t>(SlotSize(columns_[column])));
    if (!data) return;
    p[0] = 1;
    std::memcpy(p + 1, data->data(), std::min<size_t>(data->size(), SlotSize(columns_[column])));
  }

  // The bookmark is the 4-byte row id at the start of the buffer.
  TBookmark GetBookmarkData(const TRecordBuffer& buffer) override { return TBookmark(buffer.begin(), buffer.begin() + 4); }
  void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& bookmark) override {
    std::copy(bookmark.begin(), bookmark.begin() + 4, buffer.begin());
  }
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) override { return static_cast<TBookmarkFlag>(buffer[4]); }
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override { buffer[4] = static_cast<uint8_t>(flag); }

  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    const int index = IndexOfId(id);
    // An id that no longer exists puts the cursor past the last row.
    pos_ = index >= 0 ? index : static_cast<int>(rows.size());
  }

  void InternalOpen() override { open_ = true; }
  void InternalClose() override {
    if (closes) ++*closes;
    open_ = false;
    // After this, BLOB indexes still in buffers refer to nothing until the rows are fetched again.
    blob_pool_.clear();
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
  }
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(rows.size()); }

  void InternalPost() override {
    // The count is taken before the uniqueness check, so posts it refuses are counted too.
    ++internal_posts;
    TRecordBuffer& buffer = ActiveRecordBuffer();
    if (State() == dsEdit) {
      int32_t id;
      std::memcpy(&id, buffer.data(), 4);
      const int index = IndexOfId(id);
      Row row = BufferToRow(buffer, id);
      // The row's own id is skipped, so a row that keeps its unique value does not clash with
      // itself.
      CheckUnique(row, id);
      rows[static_cast<size_t>(index)] = std::move(row);
      pos_ = index;
    } else {
      // A record whose flag is bfEOF was begun past the end and is appended. Any other record is
      // inserted at the cursor.
      AddRow(buffer, GetBookmarkFlag(buffer) == bfEOF);
    }
  }

  void InternalAddRecord(TRecordBuffer& buffer, bool append) override { AddRow(buffer, append); }

  // Later rows shift down, so pos_ then names the row that followed the deleted one.
  void InternalDelete() override { rows.erase(rows.begin() + pos_); }

  bool GetCanModify() const override { return !read_only; }

  void FilterChanged() override {
    if (on_filter_changed) on_filter_changed();
  }
  bool RecordMatchesFilterText() override { return text_filter ? text_filter(*this) : true; }


 private:
  // Reads and writes the pool entry of a BLOB field of the active record;
  // a written value is stored when the stream goes away.
  class BlobStream : public TMemoryStream {
   public:
    BlobStream(TTestDataSet& owner, TField& field, TBlobStreamMode mode)
        : owner_(owner), field_(field), writing_(mode != bmRead) {
      // In write mode the old content is not loaded, so writing replaces the whole value.
      const uint8_t* p = owner.SlotOf(field);
      if (p[0] != 0) {
        uint32_t handle;
        std::memcpy(&handle, p + 1, 4);
        const std::string& bytes = owner.blob_pool_[handle];
        if (!writing_) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
      SetPosition(0);
    }
    ~BlobStream() override {
      // A read stream leaves the record untouched when it goes away.
      if (!writing_) return;
      const std::vector<uint8_t>& bytes = Data();
      uint8_t* p = owner_.SlotOf(field_);
      std::memset(p, 0, 5);
      // Empty content stores NULL: the slot stays zeroed.
      if (!bytes.empty()) {
        const uint32_t handle = owner_.NewBlob(std::string(bytes.begin(), bytes.end()));
        p[0] = 1;
        std::memcpy(p + 1, &handle, 4);
      }
      // The buffer is updated before the change is announced, so listeners read the new value.
      owner_.SetModified(true);
      owner_.DataEvent(deFieldChange, &field_);
    }

   private:
    TTestDataSet& owner_;
    TField& field_;
    bool writing_;
  };

  // A BLOB slot holds a 4-byte pool index rather than the content.
  static int SlotSize(const Column& c) { return IsBlobType(c.type) ? 4 : FieldDataSize(c.type, c.size); }

  uint8_t* SlotOf(const TField& field) {
    return ActiveRecordBuffer().data() + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
  }

  uint32_t NewBlob(std::string bytes) {
    blob_pool_.push_back(std::move(bytes));
    // The new entry's position is its handle. Entries are only ever removed all at once on close.
    return static_cast<uint32_t>(blob_pool_.size() - 1);
  }

  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

  void RowToBuffer(const Row& row, TRecordBuffer& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), &row.id, 4);
    buffer[4] = static_cast<uint8_t>(bfCurrent);
    for (size_t c = 0; c < columns_.size(); ++c) {
      // A NULL value leaves its slot zeroed by the fill above.
      if (!row.values[c]) continue;
      uint8_t* p = buffer.data() + offsets_[c];
      p[0] = 1;
      if (IsBlobType(columns_[c].type)) {
        const uint32_t handle = NewBlob(std::string(row.values[c]->begin(), row.values[c]->end()));
        std::memcpy(p + 1, &handle, 4);
      } else {
        std::memcpy(p + 1, row.values[c]->data(), row.values[c]->size());
      }
    }
  }

  Row BufferToRow(const TRecordBuffer& buffer, int32_t id) const {
    Row row{id, {}};
    for (size_t c = 0; c < columns_.size(); ++c) {
      const uint8_t* p = buffer.data() + offsets_[c];
      if (p[0] == 0) {
        row.values.emplace_back(std::nullopt);
      } else if (IsBlobType(columns_[c].type)) {
        uint32_t handle;
        std::memcpy(&handle, p + 1, 4);
        const std::string& bytes = blob_pool_[handle];
        row.values.emplace_back(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      } else {
        // The full slot width is stored, so a value reads back as SlotSize bytes, whatever length
        // was written.
        row.values.emplace_back(std::vector<uint8_t>(p + 1, p + 1 + SlotSize(columns_[c])));
      }
    }
    return row;
  }

  void CheckUnique(const Row& row, int32_t id) const {
    if (unique_column < 0) return;
    const size_t c = static_cast<size_t>(unique_column);
    for (const Row& other : rows) {
      // NULL never clashes with anything, NULL included.
      if (other.id != id && other.values[c] && row.values[c] && *other.values[c] == *row.values[c]) {
        DatabaseError("key violation");
      }
    }
  }

  void AddRow(const TRecordBuffer& buffer, bool append) {
    Row row = BufferToRow(buffer, next_id_);
    CheckUnique(row, next_id_);
    // The id is taken only after the check passes, so a refused insert does not use up an id.
    ++next_id_;
    const int count = static_cast<int>(rows.size());
    // With 3 rows, pos_ 1 and no append, the row goes to index 1 and the old row 1 moves to 2.
    // With the cursor off the rows, it goes to the end.
    const int at = append || pos_ < 0 || pos_ >= count ? count : pos_;
    rows.insert(rows.begin() + at, std::move(row));
    pos_ = at;
  }

  std::vector<Column> columns_;
  std::vector<int> offsets_;
  int record_size_ = 0;
  int pos_ = -1;
  // Ids start at 1 and only grow, so an id is never reused after a delete.
  int32_t next_id_ = 1;
  bool open_ = false;
  std::vector<std::string> blob_pool_;
  TCloseOnDestroy close_on_destroy_{*this};  // last: closes while the rest is here
};

}  // namespace frim::testing
