#pragma once
// TDatabaseFileMode: the page-size class of a new database file.
//
//   dfmCompact  2 pages per extent,   544-byte pages
//   dfmNormal   8 pages per extent, 4,096-byte pages
//   dfmLarge   16 pages per extent, 8,192-byte pages
//
// Any other value gives 0 and 0, which the container refuses when creating.

#include <cstdint>

namespace frim {

enum TDatabaseFileMode : int32_t {
  dfmCompact = 0,
  dfmNormal = 1,
  dfmLarge = 2,
};

struct TPageSizeClass {
  int32_t ExtentPageCount = 0;
  int32_t PageSize = 0;
};

constexpr TPageSizeClass PageSizeClassOf(TDatabaseFileMode mode) {
  switch (mode) {
    case dfmCompact: return {2, 544};
    case dfmNormal: return {8, 4096};
    case dfmLarge: return {16, 8192};
  }
  return {0, 0};
}

}  // namespace frim
