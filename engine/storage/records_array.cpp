#include "engine/storage/records_array.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/platform/exception.h"

namespace frim {

TqzRecordsArray::TqzRecordsArray(TRecordsDataManager& data_manager, TRecordsEnvironment env)
    : data_manager_(data_manager), env_(std::move(env)), cache_disabled_(data_manager.CacheDisabled()) {
  Init();
}

TqzRecordsArray::~TqzRecordsArray() { ReleaseBudget(); }

void TqzRecordsArray::ReleaseBudget() {
  if (env_.cache_budget != nullptr) env_.cache_budget->Release(reserved_bytes_);
  reserved_bytes_ = 0;
}

void TqzRecordsArray::Init() {
  const int32_t cache_size = data_manager_.CacheSize();
  const int64_t large_per_page = cache_size == -1 ? 1000 : cache_size / 3 + 1;
  const int64_t record_size = data_manager_.RecordSize();
  // A cache size that leaves no record per page cannot be large mode.
  large_mode_ = !cache_disabled_ && large_per_page >= 1 && record_size > 0;
  per_page_ = large_mode_
                  ? static_cast<int32_t>(std::min(large_per_page, std::max<int64_t>(1, kMaxPageBytes / record_size)))
                  : 1;
  page_bytes_ = static_cast<uint64_t>(per_page_) * static_cast<uint64_t>(std::max<int64_t>(record_size, 0));
  slot_limit_ = kSmallModeSlots;
  if (large_mode_) {
    const uint64_t pages = env_.available_memory() / 3 / page_bytes_;
    slot_limit_ = static_cast<int32_t>(
        std::clamp<uint64_t>(pages, kLargeModeSlots, static_cast<uint64_t>(kMaxLargeModeSlots)));
  }
  ReleaseBudget();
  slots_.clear();
  unused_slots_.clear();
  page_slots_.clear();
  append_slot_ = -1;
}

int32_t TqzRecordsArray::AppendPageNumber() const {
  return append_slot_ < 0 ? -1 : slots_[static_cast<size_t>(append_slot_)]->PageNumber();
}

int32_t TqzRecordsArray::FindSlot(int32_t page_number) const {
  if (page_number < 0 || static_cast<size_t>(page_number) >= page_slots_.size()) return -1;
  return page_slots_[static_cast<size_t>(page_number)];
}

void TqzRecordsArray::MapPage(int32_t page_number, int32_t slot) {
  if (static_cast<size_t>(page_number) >= page_slots_.size()) {
    page_slots_.resize(std::max(static_cast<size_t>(page_number) + 1, page_slots_.size() * 2), -1);
  }
  page_slots_[static_cast<size_t>(page_number)] = slot;
}

void TqzRecordsArray::Unmap(int32_t page_number, int32_t slot) {
  if (FindSlot(page_number) == slot) page_slots_[static_cast<size_t>(page_number)] = -1;
  slots_[static_cast<size_t>(slot)]->ResetPage(-1);
  unused_slots_.push_back(slot);
}

int32_t TqzRecordsArray::GetPageToUse(int32_t page_number) {
  if (page_number < 0) throw Exception("TqzRecordsArray.GetPageToUse - invalid page number.");
  int32_t chosen = -1;
  // An unused page first. A locked one stays out of the list: it is given
  // away by the least-recently-used choice below once it is unlocked.
  while (!unused_slots_.empty() && chosen < 0) {
    const int32_t s = unused_slots_.back();
    unused_slots_.pop_back();
    const TRecordsPage& page = *slots_[static_cast<size_t>(s)];
    if (s != append_slot_ && !page.Locked() && page.PageNumber() == -1) chosen = s;
  }
  if (chosen < 0 && MayAddPage()) {
    AddPage(/*counted=*/true);
    chosen = PagesMade() - 1;
  }
  if (chosen < 0) {
    uint64_t oldest = 0;
    for (int32_t s = 0; s < PagesMade(); ++s) {
      const TRecordsPage& page = *slots_[static_cast<size_t>(s)];
      if (s == append_slot_ || page.Locked()) continue;
      if (chosen < 0 || page.LastUse() < oldest) {
        chosen = s;
        oldest = page.LastUse();
      }
    }
  }
  if (chosen < 0 && PagesMade() < slot_limit_) {
    // Every page is locked: the budget gives way rather than the work.
    AddPage(/*counted=*/false);
    chosen = PagesMade() - 1;
  }
  if (chosen < 0) throw Exception("TqzRecordsArray.GetPageToUse - There are no free pages.");

  TRecordsPage& page = *slots_[static_cast<size_t>(chosen)];
  // The page's old number leaves the index, so the index never sends a page
  // number to a slot holding another page.
  if (page.PageNumber() >= 0 && FindSlot(page.PageNumber()) == chosen) {
    page_slots_[static_cast<size_t>(page.PageNumber())] = -1;
  }
  MapPage(page_number, chosen);
  page.ResetPage(page_number);
  return chosen;
}

bool TqzRecordsArray::MayAddPage() {
  if (PagesMade() >= slot_limit_) return false;
  TRecordCacheBudget* budget = env_.cache_budget;
  if (budget == nullptr || PagesMade() < kBudgetFloorPages) return true;
  if (!budget->TryReserve(page_bytes_)) return false;
  reserved_bytes_ += page_bytes_;
  return true;
}

void TqzRecordsArray::AddPage(bool counted) {
  if (!counted && env_.cache_budget != nullptr) {
    env_.cache_budget->Reserve(page_bytes_);
    reserved_bytes_ += page_bytes_;
  }
  auto fresh = std::make_unique<TRecordsPage>(data_manager_, env_, &use_clock_);
  fresh->SetMaxRecordCount(per_page_);
  slots_.push_back(std::move(fresh));
}

int32_t TqzRecordsArray::LoadIntoSlot(int32_t page_number) {
  const int32_t slot = GetPageToUse(page_number);
  TRecordsPage& page = *slots_[static_cast<size_t>(slot)];
  try {
    page.LoadPage(page_number);
  } catch (...) {
    Unmap(page_number, slot);
    throw;
  }
  return slot;
}

void TqzRecordsArray::EnsureAppendPage() {
  if (append_slot_ >= 0) return;
  const int32_t records = data_manager_.RecordCount();
  const int32_t page_number = records > 0 ? (records - 1) / per_page_ : 0;
  int32_t slot = FindSlot(page_number);
  if (slot < 0) slot = records > 0 ? LoadIntoSlot(page_number) : GetPageToUse(page_number);
  append_slot_ = slot;
}

uint8_t* TqzRecordsArray::AppendRecord(const uint8_t* record) {
  EnsureAppendPage();
  TRecordsPage* append = slots_[static_cast<size_t>(append_slot_)].get();
  if (append->RecordCount() >= append->Capacity()) {
    // The old append page stays cached as an ordinary page.
    append_slot_ = GetPageToUse(append->PageNumber() + 1);
    append = slots_[static_cast<size_t>(append_slot_)].get();
  }
  return append->AppendRecord(record);
}

void TqzRecordsArray::DeleteRecord(int32_t record_no) {
  // Without an append page nothing is cached yet, so there is nothing to
  // move or drop; the next access loads from the lowered count.
  if (append_slot_ < 0) return;
  const int32_t last = data_manager_.RecordCount();
  const size_t record_size = static_cast<size_t>(data_manager_.RecordSize());
  TRecordsPage* append = slots_[static_cast<size_t>(append_slot_)].get();
  if (record_no != last) {
    const int32_t slot = FindSlot(record_no / per_page_);
    if (slot >= 0) {
      std::memcpy(slots_[static_cast<size_t>(slot)]->GetRecordPtr(record_no), append->GetRecordPtr(last),
                  record_size);
    }
  }
  append->DeleteLastRecord();
  const int32_t page_number = append->PageNumber();
  if (append->RecordCount() > 0 || page_number <= 0) return;
  // The page before becomes the append page. It is found or loaded while
  // the emptied page is still the append page, so a failed load leaves a
  // consistent cache behind.
  int32_t previous = FindSlot(page_number - 1);
  if (previous < 0) previous = LoadIntoSlot(page_number - 1);
  const int32_t emptied = append_slot_;
  append_slot_ = previous;
  Unmap(page_number, emptied);
}

uint8_t* TqzRecordsArray::RecordPtr(int32_t record_no) {
  EnsureAppendPage();
  const int32_t page_number = record_no / per_page_;
  int32_t slot = FindSlot(page_number);
  if (slot < 0) {
    // Records past the table's end exist only in the append page; loading
    // their page would cache an empty page under a number still to come.
    if (record_no < 0 || record_no >= data_manager_.RecordCount()) {
      throw Exception("TRecordsPage.GetRecordPtr - Cannot find record");
    }
    slot = LoadIntoSlot(page_number);
  }
  return slots_[static_cast<size_t>(slot)]->GetRecordPtr(record_no);
}

void TqzRecordsArray::LockRecordPage(int32_t record_no) {
  RecordPtr(record_no);
  const int32_t slot = FindSlot(record_no / per_page_);
  if (slot < 0) throw Exception("TqzRecordsArray.LockRecordPage - Page is already unloaded.");
  slots_[static_cast<size_t>(slot)]->Lock();
}

void TqzRecordsArray::UnlockRecordPage(int32_t record_no) {
  const int32_t slot = FindSlot(record_no / per_page_);
  if (slot < 0) throw Exception("TqzRecordsArray.UnlockRecordPage - Page is already unloaded.");
  slots_[static_cast<size_t>(slot)]->Unlock();
}

}  // namespace frim
