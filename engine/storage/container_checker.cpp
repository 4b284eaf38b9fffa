/*
 * Opens a container read-only and walks every structure a reader relies on, recording which
 * structure owns each page so that shared pages, out-of-range page numbers and disagreement with
 * the free-space maps come to light. ContainerChecker::Run builds the page file, then a private
 * Check runs its steps in a fixed order: file length, header and map pages, free-space load,
 * directory chain and tree, file map chains, data pages, and free-space agreement. The steps share
 * owners_ (one name per page, empty while unclaimed), present_pages_, items_ and data_pages_, each
 * filled by an earlier step for a later one. Problems past kMaxProblems are only counted; findings
 * that are not damage go to the notes.
 */
#include "engine/storage/container_checker.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "engine/platform/exception.h"
#include "engine/storage/directory.h"
#include "engine/storage/free_space.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"

namespace frim {
namespace {

// Turns the page file's last read error into report text; an unknown code keeps its number.
std::string CodeText(int code) {
  switch (code) {
    case kErrHeaderRead: return "page header cannot be read (file too short)";
    case kErrDataRead: return "page data cannot be read (file too short)";
    case kErrChecksum: return "checksum mismatch";
    case kErrDecipher: return "cannot be deciphered (its cipher byte is not the file's)";
    case kErrPageType: return "page type is not the one its owner needs";
    default: return "read error " + std::to_string(code);
  }
}

// Used only to describe a page-type mismatch; unknown type values read "unknown".
const char* TypeName(int type) {
  switch (type) {
    case ptDirectory: return "directory";
    case ptGAM: return "GAM";
    case ptSGAM: return "SGAM";
    case ptPFS: return "PFS";
    case ptFileMap: return "file map";
    case ptFileData: return "file data";
    default: return "unknown";
  }
}

// One pass over a container: who owns each page, and what is wrong.
class Check {
 public:
  // owners_ gets one empty slot per page the header counts; data_size_ is what a page holds after
  // its page header.
  Check(TPageFileManager& page_file, std::vector<std::string>& problems, std::vector<std::string>& notes)
      : pf_(page_file), problems_(problems), notes_(notes) {
    const ContainerHeader& h = pf_.Header();
    page_count_ = h.PageCount();
    page_size_ = h.PageSize();
    data_size_ = page_size_ - kPageHeaderSize;
    owners_.assign(static_cast<size_t>(page_count_), std::string());
  }

  // The order is needed: CheckLength sets present_pages_, which reads and orphan detection use;
  // map pages are claimed before any file so a file page landing on one is reported as shared; the
  // agreement step needs every owner recorded and the maps loaded.
  void Run() {
    CheckLength();
    ClaimHeaderAndMaps();
    LoadFreeSpace();
    WalkDirectory();
    WalkFiles();
    CheckDataPages();
    CheckFreeSpaceAgreement();
  }

 private:
  // Beyond the cap only the count grows; Run turns it into one closing line.
  void Problem(std::string text) {
    if (problems_.size() < ContainerChecker::kMaxProblems) {
      problems_.push_back(std::move(text));
    } else {
      ++suppressed_;
    }
  }

 public:
  size_t Suppressed() const { return suppressed_; }

 private:
  std::string P(int32_t page) const { return "page " + std::to_string(page); }

  // Records the owner of a page; false when the page cannot be used.
  bool Claim(int32_t page, const std::string& owner) {
    // Page 0 is the header, claimed directly, so structures may only name pages 1 to page_count_ -
    // 1; with page_count_ 10, a map naming page 10 is outside.
    if (page < 1 || page >= page_count_) {
      Problem(owner + ": page number " + std::to_string(page) + " lies outside the container");
      return false;
    }
    std::string& slot = owners_[static_cast<size_t>(page)];
    // A second claim keeps the first owner, names both, and returns false so the caller neither
    // reads nor follows the page again.
    if (!slot.empty()) {
      Problem(P(page) + " belongs to both " + slot + " and " + owner);
      return false;
    }
    slot = owner;
    return true;
  }

  // Pages at or past present_pages_ lie beyond the file's real end.
  bool Present(int32_t page) const { return page < present_pages_; }

  // Reads a page in use as its owner's reader does: checksum, type and cipher.
  bool ReadOwned(TPageRecord& page, int32_t page_no, int32_t size, uint8_t type, const std::string& owner,
                 uint8_t encryption = kEncryptionNone, bool leave_enciphered = false) {
    if (!Present(page_no)) return false;  // reported once by CheckLength
    if (!pf_.ReadPageAs(page, page_no, TPageExpectation{type, encryption}, {}, size, leave_enciphered)) {
      std::string text = P(page_no) + " (" + owner + "): " + CodeText(pf_.LastError());
      // Only a type mismatch appends the type found, as number and name, beside the type expected.
      if (pf_.LastError() == kErrPageType) {
        text += ": " + std::to_string(page.Header.PageType) + " (" + TypeName(page.Header.PageType) +
                "), expected " + TypeName(type);
      }
      Problem(text);
      return false;
    }
    return true;
  }

  void CheckLength() {
    const int64_t size = pf_.Stream().Size();
    // Whole pages actually in the stream, capped at the header's count: a 41000-byte stream of
    // 4096-byte pages holds 10, so a header counting 12 gives "12 pages expected, 10 present".
    present_pages_ = static_cast<int32_t>(std::min<int64_t>(page_count_, size / page_size_));
    // A header-only container counts as present even when the stream is shorter than one page.
    if (page_count_ == 1) present_pages_ = 1;
    if (present_pages_ < page_count_) {
      Problem("the file is shorter than its header says: " + std::to_string(page_count_) +
              " pages expected, " + std::to_string(present_pages_) + " present");
    }
  }

  void ClaimHeaderAndMaps() {
    owners_[0] = "the container header";
    const ContainerHeader& h = pf_.Header();
    geometry_ = TFreeSpaceGeometry::Of(page_size_, h.ExtentPageCount());
    // If no extent fits a map page, the map positions cannot be computed, so the map pages stay
    // unclaimed and this step ends.
    if (geometry_.extents_per_pfs_page < 1) {
      Problem("the extent page count " + std::to_string(h.ExtentPageCount()) + " does not fit the page size");
      return;
    }
    const int32_t F = h.FirstExtentPage(), E = h.ExtentPageCount();
    TPageRecord page = TPageRecord::New(data_size_, 0);
    for (int32_t k = 0; k < h.PFSPageCount(); ++k) {
      // Each PFS page sits at the start of the extent group it covers: with F 3, E 8 and 100
      // extents per PFS page, pages 3, 803, 1603 and so on. GAM pages follow the same rule from F
      // + 1, each with its SGAM page right after.
      const int32_t no = F + k * geometry_.extents_per_pfs_page * E;
      if (Claim(no, "PFS map page " + std::to_string(k))) {
        ReadOwned(page, no, geometry_.pfs_bytes_per_page, ptPFS, "PFS map page " + std::to_string(k));
      }
    }
    for (int32_t k = 0; k < h.GAMPageCount(); ++k) {
      const int32_t no = F + 1 + k * geometry_.extents_per_gam_page * E;
      if (Claim(no, "GAM map page " + std::to_string(k))) {
        ReadOwned(page, no, geometry_.gam_bytes_per_page, ptGAM, "GAM map page " + std::to_string(k));
      }
      if (Claim(no + 1, "SGAM map page " + std::to_string(k))) {
        ReadOwned(page, no + 1, geometry_.gam_bytes_per_page, ptSGAM, "SGAM map page " + std::to_string(k));
      }
    }
  }

  void LoadFreeSpace() {
    try {
      // On failure free_space_ stays null, which later turns off the agreement step.
      free_space_ = std::make_unique<TFreeSpaceManager>(pf_);
    } catch (const Exception& e) {
      Problem("the free-space maps cannot be loaded: " + e.Message());
    }
  }

  void WalkDirectory() {
    const ContainerHeader& h = pf_.Header();
    // Only whole items fit a page; 2 pages of 30 items cannot hold a counted 70.
    const int32_t per_page = data_size_ / kDirItemSize;
    const int32_t pages = h.DirPageCount();
    if (static_cast<int64_t>(pages) * per_page < h.DirItemCount()) {
      Problem("the header counts " + std::to_string(h.DirItemCount()) + " directory items for " +
              std::to_string(pages) + " directory pages");
    }
    TPageRecord page = TPageRecord::New(per_page * kDirItemSize, 0);
    std::vector<uint8_t> data;
    int32_t no = h.FirstDirPage();
    for (int32_t i = 0; i < pages; ++i) {
      const std::string owner = "directory page " + std::to_string(i);
      // A bad page's next pointer cannot be trusted, so the chain ends there; marking the
      // directory incomplete keeps unreached file pages from being called ownerless.
      if (!Claim(no, owner) ||
          !ReadOwned(page, no, per_page * kDirItemSize, ptDirectory, owner, h.EncryptionType())) {
        Problem("the directory chain breaks at directory page " + std::to_string(i) + " of " +
                std::to_string(pages));
        directory_complete_ = false;
        break;
      }
      // Item bytes are gathered in chain order, so item i starts at i * kDirItemSize.
      data.insert(data.end(), page.Data.begin(), page.Data.begin() + per_page * kDirItemSize);
      no = page.Header.NextPage;
    }
    const int32_t available = static_cast<int32_t>(data.size() / kDirItemSize);
    // Items past the bytes actually read are dropped; after a break only the earlier items are
    // checked.
    const int32_t count = std::min(h.DirItemCount(), available);
    for (int32_t i = 0; i < count; ++i) {
      items_.push_back(TDirItem::Load(data.data() + static_cast<size_t>(i) * kDirItemSize));
    }
    CheckTree();
  }

  // Joins names with "/" up the parent chain, stopping at a parent outside the items or after 64
  // steps, so a loop still ends.
  std::string PathOf(int32_t index) const {
    std::string path;
    for (int guard = 0; index >= 0 && index < static_cast<int32_t>(items_.size()) && guard < 64; ++guard) {
      path = items_[static_cast<size_t>(index)].Name + (path.empty() ? "" : "/" + path);
      index = items_[static_cast<size_t>(index)].Parent;
    }
    return path;
  }

  void CheckTree() {
    const int32_t count = static_cast<int32_t>(items_.size());
    std::map<std::pair<int32_t, std::string>, int32_t> names;
    for (int32_t i = 0; i < count; ++i) {
      const TDirItem& item = items_[static_cast<size_t>(i)];
      if (item.IsDeleted) {
        // No reader follows a deleted item, so this is no damage to any file.
        if (item.FirstMapPageNo != -1) {
          notes_.push_back("deleted item " + std::to_string(i) + " still names map page " +
                           std::to_string(item.FirstMapPageNo));
        }
        continue;
      }
      const std::string label = "\"" + PathOf(i) + "\"";
      const int32_t parent = item.Parent;
      // Apart from kRootFolder, a parent must be an existing, undeleted folder item.
      if (parent != kRootFolder &&
          (parent < 0 || parent >= count || items_[static_cast<size_t>(parent)].IsDeleted ||
           !items_[static_cast<size_t>(parent)].IsFolder)) {
        Problem("item " + label + ": its parent " + std::to_string(parent) + " is not a folder");
      }
      // The parent chain must reach the root.
      int32_t up = parent;
      // More steps than items means a cycle: items 0 and 1 naming each other are reported after
      // count + 1 steps.
      for (int32_t steps = 0; up >= 0 && up < count; ++steps) {
        if (steps > count) {
          Problem("item " + label + ": its folders form a loop");
          break;
        }
        up = items_[static_cast<size_t>(up)].Parent;
      }
      std::string folded = item.Name;
      // ASCII letters are folded to lower case, so "A.dat" and "a.dat" under the same parent
      // collide on the (parent, name) key.
      for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      if (!names.emplace(std::make_pair(parent, folded), i).second) {
        Problem("item " + label + ": another item of that name is in the same folder");
      }
      if (item.Size < 0) Problem("file " + label + ": negative size " + std::to_string(item.Size));
      // A file with no pages is sound only when its size is 0.
      if (item.FirstMapPageNo == -1 && item.Size > 0) {
        Problem("file " + label + ": size " + std::to_string(item.Size) + " but no pages");
      }
    }
  }

  void WalkFiles() {
    // M is the number of 4-byte page numbers a map page holds.
    const int32_t M = data_size_ / 4;
    TPageRecord page = TPageRecord::New(data_size_, 0);
    for (int32_t i = 0; i < static_cast<int32_t>(items_.size()); ++i) {
      const TDirItem& item = items_[static_cast<size_t>(i)];
      if (item.IsDeleted || item.FirstMapPageNo == -1 || item.Size < 0) continue;
      const std::string name = "\"" + PathOf(i) + "\"";
      // n data pages cover the size, rounded up, and m map pages cover n, at least one: data_size_
      // 4000 and size 10000 give n 3 and, with M 1000, m 1.
      const int64_t n = (item.Size + data_size_ - 1) / data_size_;
      const int64_t m = std::max<int64_t>(1, (n + M - 1) / M);
      int32_t no = item.FirstMapPageNo;
      int64_t collected = 0;
      // Only the m map pages the size needs are followed, even if the chain continues.
      for (int64_t j = 0; j < m; ++j) {
        const std::string owner = "map page " + std::to_string(j) + " of " + name;
        if (!Claim(no, owner)) break;
        if (!ReadOwned(page, no, -1, ptFileMap, owner)) break;
        // Only the first take entries of the last map page are meaningful.
        const int64_t take = std::min<int64_t>(M, n - collected);
        for (int64_t e = 0; e < take; ++e) {
          const uint8_t* at = page.Data.data() + 4 * e;
          // Each entry is a little-endian 32-bit page number.
          const int32_t data_page = static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                                         static_cast<uint32_t>(at[3]) << 24);
          const std::string data_owner = "data page " + std::to_string(collected + e) + " of " + name;
          // A file with its own password uses the Rijndael cipher byte whatever the container's
          // type; other files use the container's.
          const uint8_t cipher = item.HasOwnPassword ? kEncryptionRijndael : pf_.Header().EncryptionType();
          // Only successfully claimed pages are queued, so a shared page is read once, under its
          // first owner.
          if (Claim(data_page, data_owner)) data_pages_.emplace(data_page, std::make_pair(data_owner, cipher));
        }
        collected += take;
        no = page.Header.NextPage;
        // A chain ending before n pages are collected is one problem for the file.
        if (collected < n && no == -1) {
          Problem("file " + name + ": its map chain ends after " + std::to_string(j + 1) + " of " +
                  std::to_string(m) + " map pages");
          break;
        }
      }
    }
  }

  // Data pages are verified as reads verify them (as stored: every cipher
  // byte that reads accept can be deciphered with the file's key). Free
  // pages have no content to verify.
  void CheckDataPages() {
    // data_pages_ is ordered by page number, so pages are read in file order.
    TPageRecord page = TPageRecord::New(data_size_, 0);
    for (const auto& [p, owner] : data_pages_) {
      if (!Present(p)) continue;
      ReadOwned(page, p, -1, ptFileData, owner.first, owner.second, true);
    }
  }

  void CheckFreeSpaceAgreement() {
    // With an incomplete directory, owners are unknown and every unreached page would look
    // ownerless.
    if (!free_space_ || !directory_complete_) return;
    const TFreeSpaceManager& fs = *free_space_;
    const int32_t F = fs.FirstExtentPage(), E = fs.ExtentPageCount();
    // covered_end is the first page past the last extent the maps describe.
    const int64_t covered_end = F + static_cast<int64_t>(fs.ExtentCount()) * E;
    // Ownerless pages come in runs (a lost file leaves all of its pages), so
    // each run is one problem. Past the end of a cut-off file the owners
    // cannot be known; the length problem already says so.
    // A writer killed between taking pages and linking them leaves such
    // runs; they are not damage, and the next write reclaims them.
    int32_t orphan_start = -1;
    // Closes the open run before end as one note: orphans 40 to 47 give "pages 40 to 47 ...".
    auto end_orphans = [&](int32_t end) {
      if (orphan_start < 0) return;
      notes_.push_back(end - orphan_start == 1
                           ? P(orphan_start) + " is marked in use but belongs to nothing (reclaimable)"
                           : "pages " + std::to_string(orphan_start) + " to " + std::to_string(end - 1) +
                                 " are marked in use but belong to nothing (reclaimable)");
      orphan_start = -1;
    };
    for (int32_t p = 1; p < page_count_; ++p) {
      const std::string& owner = owners_[static_cast<size_t>(p)];
      // Pages past every extent have no free bit; any owned one there is a problem.
      if (p >= covered_end) {
        end_orphans(p);
        if (!owner.empty()) Problem(P(p) + " (" + owner + ") lies outside every extent");
        continue;
      }
      const bool marked_free = fs.PageIsFree(p);
      // Pages missing from the file are never counted as orphans.
      const bool orphan = owner.empty() && !marked_free && p < present_pages_;
      if (!orphan) end_orphans(p);
      // A page in use but marked free is a problem, while an ownerless page marked in use is only
      // a note.
      if (!owner.empty() && marked_free) {
        Problem(P(p) + " (" + owner + ") is in use but the free-space map marks it free");
      } else if (orphan && orphan_start < 0) {
        orphan_start = p;
      }
    }
    // Flushes a run that reaches the last page.
    end_orphans(page_count_);
    // The extent bits (GAM, SGAM) are derived from the page bits when the
    // maps are loaded: a writer killed between the two map pages leaves them
    // apart, which is no damage and is set right by the next write.
  }

  TPageFileManager& pf_;
  std::vector<std::string>& problems_;
  size_t suppressed_ = 0;
  int32_t page_count_ = 0;
  int32_t present_pages_ = 0;
  int32_t page_size_ = 0;
  int32_t data_size_ = 0;
  TFreeSpaceGeometry geometry_;
  // Indexed by page number; an empty name means no structure claimed the page.
  std::vector<std::string> owners_;
  // Data pages by page number, with the owner text and the cipher byte their reads expect.
  std::map<int32_t, std::pair<std::string, uint8_t>> data_pages_;  // owner, cipher
  std::vector<std::string>& notes_;
  std::vector<TDirItem> items_;
  // Null when the free-space maps could not be loaded.
  std::unique_ptr<TFreeSpaceManager> free_space_;
  bool directory_complete_ = true;
};

}  // namespace

ContainerChecker::ContainerChecker(std::string file_name, std::string password)
    : file_name_(std::move(file_name)), password_(std::move(password)) {}

std::vector<std::string> ContainerChecker::Run() {
  std::vector<std::string> problems;
  std::unique_ptr<TPageFileManager> page_file;
  try {
    // Opened read-only; a file that cannot be opened as a container, such as one with a corrupted
    // header or too short, becomes the only problem.
    page_file = std::make_unique<TPageFileManager>(file_name_, TFSFSHugeFile::kAutomaticPartSize, 8, 4096,
                                                   false, std::string_view(), std::string_view(), password_,
                                                   kModeReadOnly);
  } catch (const Exception& e) {
    problems.push_back(e.Message());
    return problems;
  }
  // An encrypted container yielding no master key means the password was wrong; this throws, with
  // embedded quotes doubled in the file name, instead of reporting.
  if (page_file->Encrypted() && page_file->MasterKey().empty()) {
    std::string quoted = "\"";
    for (char c : file_name_) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    throw Exception("TFSingleFileSystem.Create - invalid password specified, file name = " + quoted + "\"");
  }
  // Cleared so Notes describes only this run.
  notes_.clear();
  Check check(*page_file, problems, notes_);
  try {
    check.Run();
  } catch (const std::exception& e) {
    problems.push_back(std::string("the check stopped: ") + e.what());
  }
  if (check.Suppressed() > 0) {
    problems.push_back("... and " + std::to_string(check.Suppressed()) + " more problems");
  }
  return problems;
}

}  // namespace frim
