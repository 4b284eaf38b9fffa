#include "engine/storage/records_array.h"

#include <cstring>
#include <utility>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// A page unused for longer than this may be taken before the first unlocked one.
constexpr uint64_t kIdlePageMs = 100;

}  // namespace

TqzRecordsArray::TqzRecordsArray(TRecordsDataManager& data_manager, TRecordsEnvironment env)
    : data_manager_(data_manager), env_(std::move(env)), cache_disabled_(data_manager.CacheDisabled()) {
  Init(false);
}

void TqzRecordsArray::Init(bool force_small) {
  const int32_t cache_size = data_manager_.CacheSize();
  const int64_t large_per_page = cache_size == -1 ? 1000 : cache_size / 3 + 1;
  const int64_t records = data_manager_.RecordCount();
  const int64_t record_size = data_manager_.RecordSize();
  // A cache size that leaves no record per page cannot be large mode.
  large_mode_ = !force_small && !cache_disabled_ && large_per_page >= 1 && record_size > 0 &&
                static_cast<int64_t>(env_.available_memory() / 3 / static_cast<uint64_t>(record_size)) >= records &&
                kLargeModeSlots * large_per_page >= records;
  per_page_ = large_mode_ ? static_cast<int32_t>(large_per_page) : 1;
  slots_.clear();
  slots_.resize(large_mode_ ? kLargeModeSlots : kSmallModeSlots);
  index_.Clear();
  append_slot_ = -1;
  evicted_ = false;
}

bool TqzRecordsArray::AnyPageLocked() const {
  for (const auto& page : slots_) {
    if (page && page->Locked()) return true;
  }
  return false;
}

void TqzRecordsArray::Reconsider() {
  if (large_mode_ && evicted_ && !AnyPageLocked()) Init(true);
}

int32_t TqzRecordsArray::AppendPageNumber() const {
  return append_slot_ < 0 ? -1 : slots_[static_cast<size_t>(append_slot_)]->PageNumber();
}

int32_t TqzRecordsArray::GetPageToUse(int32_t page_number) {
  const uint64_t now = env_.tick_count();
  int32_t chosen = -1;
  int32_t oldest = -1;  // the first unlocked page, or an older one idle for a while
  for (int32_t s = 0; s < SlotCount(); ++s) {
    if (s == append_slot_) continue;
    std::unique_ptr<TRecordsPage>& page = slots_[static_cast<size_t>(s)];
    if (!page) {
      auto fresh = std::make_unique<TRecordsPage>(data_manager_, env_);
      fresh->SetMaxRecordCount(per_page_);
      page = std::move(fresh);
      chosen = s;
      break;
    }
    if (page->Locked()) continue;
    if (page->PageNumber() == -1) {
      chosen = s;
      break;
    }
    if (oldest < 0) {
      oldest = s;
    } else if (now > page->LastUse() + kIdlePageMs &&
               page->LastUse() < slots_[static_cast<size_t>(oldest)]->LastUse()) {
      oldest = s;
    }
  }
  if (chosen < 0) chosen = oldest;
  if (chosen < 0) throw Exception("TqzRecordsArray.GetPageToUse - There are no free pages.");

  TRecordsPage& page = *slots_[static_cast<size_t>(chosen)];
  // The page's old number leaves the index even when it was never used, so
  // the index never sends a page number to a slot holding another page.
  if (page.PageNumber() >= 0 && index_.Find(page.PageNumber()) == chosen) {
    index_.Delete(page.PageNumber());
    if (page.UseCount() > 0) evicted_ = true;
  }
  index_.Insert(page_number, chosen);
  page.ResetPage(page_number);
  return chosen;
}

int32_t TqzRecordsArray::LoadIntoSlot(int32_t page_number) {
  const int32_t slot = GetPageToUse(page_number);
  TRecordsPage& page = *slots_[static_cast<size_t>(slot)];
  try {
    page.LoadPage(page_number);
  } catch (...) {
    index_.Delete(page_number);
    page.ResetPage(-1);
    throw;
  }
  return slot;
}

void TqzRecordsArray::EnsureAppendPage() {
  if (append_slot_ >= 0) return;
  const int32_t records = data_manager_.RecordCount();
  if (static_cast<int64_t>(SlotCount()) * per_page_ < records) {
    evicted_ = true;
    Reconsider();
  }
  const int32_t page_number = records > 0 ? (records - 1) / per_page_ : 0;
  int32_t slot = index_.Find(page_number);
  if (slot < 0) slot = records > 0 ? LoadIntoSlot(page_number) : GetPageToUse(page_number);
  append_slot_ = slot;
}

uint8_t* TqzRecordsArray::AppendRecord(const uint8_t* record) {
  Reconsider();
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
    const int32_t slot = index_.Find(record_no / per_page_);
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
  int32_t previous = index_.Find(page_number - 1);
  if (previous < 0) previous = LoadIntoSlot(page_number - 1);
  index_.Delete(page_number);
  append->ResetPage(-1);
  append_slot_ = previous;
}

uint8_t* TqzRecordsArray::RecordPtr(int32_t record_no) {
  EnsureAppendPage();
  const int32_t page_number = record_no / per_page_;
  int32_t slot = index_.Find(page_number);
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
  const int32_t slot = index_.Find(record_no / per_page_);
  if (slot < 0) throw Exception("TqzRecordsArray.LockRecordPage - Page is already unloaded.");
  slots_[static_cast<size_t>(slot)]->Lock();
}

void TqzRecordsArray::UnlockRecordPage(int32_t record_no) {
  const int32_t slot = index_.Find(record_no / per_page_);
  if (slot < 0) throw Exception("TqzRecordsArray.UnlockRecordPage - Page is already unloaded.");
  slots_[static_cast<size_t>(slot)]->Unlock();
}

}  // namespace frim
