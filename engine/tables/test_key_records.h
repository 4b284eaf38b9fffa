#pragma once
// Test support: the records of one layout in memory, reached by record number
// the way the index code reaches them through the record cache.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/tables/field_access.h"
#include "engine/tables/key_search.h"
#include "engine/tables/record_layout.h"

namespace frim::test {

class TTestRecords {
 public:
  explicit TTestRecords(std::vector<TFieldHeader> fields)
      : layout_(std::make_unique<TRecordLayout>(std::move(fields))) {}

  const TRecordLayout& Layout() const { return *layout_; }
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }

  // A new record, every field NULL, record ID = its record number + 1.
  TFieldAccess Add() {
    records_.emplace_back(static_cast<size_t>(layout_->RecordSize()));
    TFieldAccess access(*layout_, records_.back());
    access.InitRecord(Count() - 1);
    return access;
  }
  TFieldAccess At(int32_t record_no) { return TFieldAccess(*layout_, records_.at(static_cast<size_t>(record_no))); }
  uint8_t* Data(int32_t record_no) { return records_.at(static_cast<size_t>(record_no)).data(); }
  const uint8_t* Record(int32_t record_no) const { return records_.at(static_cast<size_t>(record_no)).data(); }

  TRecordAccessor Accessor() const {
    return [this](int32_t record_no) { return Record(record_no); };
  }

  // A blank record image to hold a search key.
  std::vector<uint8_t> NewKey() const {
    std::vector<uint8_t> key(static_cast<size_t>(layout_->RecordSize()));
    TFieldAccess(*layout_, key).InitRecord(0);
    return key;
  }

 private:
  std::unique_ptr<TRecordLayout> layout_;
  std::vector<std::vector<uint8_t>> records_;
};

}  // namespace frim::test
