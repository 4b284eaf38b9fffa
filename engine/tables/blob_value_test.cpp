/*
 * Tests BLOB value coding through its public functions. The tests cover graphic-header detection,
 * and block padding with round trips at every compression level, with and without a password. They
 * check that flipped stored bits and damaged header sizes raise only the read-side damage
 * messages. They also check the exact texts of the password, old-version and wrong-password
 * messages. Tests that decode one image several times hand over a fresh copy each time, because
 * DecodeBLOBValue deciphers its blocks in place.
 */
#include "engine/tables/blob_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/tables/blob_test_support.h"

namespace frim {
namespace {

using testing::TextValue;

// Must equal the read prefix in blob_value.cpp character for character, because messages are
// compared exactly.
const std::string kRead = "Error in TFrimDataManager.qzReadBLOBValue - ";

// Accepts the three messages a damaged value may raise: the bare crc error, a refused or failed
// decompression with its mode and sizes, and the plain decompressing error for a size mismatch.
// Any other message, such as a password or version error, fails the test.
bool IsDamageError(const std::string& message) {
  return message == kRead + "crc error" ||
         message.starts_with(kRead + "qzDecompress decompressing error! mode = ") ||
         message.starts_with(kRead + "decompressing error");
}

TEST(BlobValueTest, GraphicHeaderIsRecognised) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool graphic;
  };
  // The second case shows that zeros at offsets 4 to 7 and bytes after offset 9 do not matter. The
  // last case shows that a bitmap without the 8-byte header is not taken as graphic.
  const Case cases[] = {
      {{1, 0, 0, 1, 9, 9, 9, 9, 'B', 'M'}, true},
      {{1, 0, 0, 1, 0, 0, 0, 0, 'B', 'M', 7, 7}, true},
      {{1, 0, 0, 1, 9, 9, 9, 9, 'B'}, false},  // under 10 bytes
      {{1, 0, 0, 2, 9, 9, 9, 9, 'B', 'M'}, false},
      {{1, 0, 0, 1, 9, 9, 9, 9, 'B', 'N'}, false},
      {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, false},  // a bare bitmap
  };
  for (const Case& c : cases) EXPECT_EQ(IsStreamGraphic(c.bytes.data(), c.bytes.size()), c.graphic);
  // The null check comes before the size check, so a size of 10 does not keep a null buffer from
  // raising.
  try {
    IsStreamGraphic(nullptr, 10);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in TFrimDataManager.IsStreamGraphic - buf 0 pointer.");
  }
}

TEST(BlobValueTest, EncodingPadsToBlocksAndRoundTrips) {
  const std::vector<uint8_t> plain = TextValue(5000, 1);
  // Runs every level from clNone to clMax, each without and with a password. An empty password
  // also turns encryption off, through *password != 0.
  for (int level = clNone; level <= clMax; ++level) {
    for (const char* password : {"", "s3cret"}) {
      SCOPED_TRACE(std::to_string(level) + " '" + password + "'");
      const TBLOBValueCoding coding{static_cast<TCompressionLevel>(level), *password != 0, password, 4.5};
      TEncodedBLOBValue v = EncodeBLOBValue(plain, coding, 100);
      EXPECT_EQ(v.PlainSize, 5000);
      EXPECT_EQ(v.CrcText, BLOBCrcText(plain));
      EXPECT_EQ(v.CrcText.size(), 8u);
      // With blocks of 100 bytes, the block count is the stored size rounded up. A StoredSize of
      // 1234 would give 13 blocks and 1300 bytes of Data.
      EXPECT_EQ(v.Blocks, (v.StoredSize + 99) / 100);
      EXPECT_EQ(v.Data.size(), static_cast<size_t>(v.Blocks) * 100);
      if (level == clNone) {
        EXPECT_EQ(v.StoredSize, 5000);
      } else {
        // The generated 5000-byte text must shrink below half its size at every compression level.
        EXPECT_LT(v.StoredSize, 2500);
      }
      // Stored as it is only when neither compressed nor encrypted.
      const bool bare = std::equal(plain.begin(), plain.begin() + 50, v.Data.begin());
      EXPECT_EQ(bare, *password == 0 && level == clNone);

      // The header is filled the way a writer fills it: from the encoded sizes and the CRC text.
      TBLOBHeader header;
      header.StoredSize = v.StoredSize;
      header.PlainSize = v.PlainSize;
      SetStoredCrcText(header, v.CrcText);
      EXPECT_EQ(DecodeBLOBValue(v.Data, header, coding), plain);
    }
  }
}

// A damaged value must fail with the decompression or CRC error and never
// come back as other bytes, whatever the coding.
TEST(BlobValueTest, AlteredStoredBytesNeverReadBackWrong) {
  const std::vector<uint8_t> plain = TextValue(3000, 7);
  for (int level = clNone; level <= clMax; ++level) {
    for (const char* password : {"", "pw"}) {
      SCOPED_TRACE(std::to_string(level) + " '" + password + "'");
      const TBLOBValueCoding coding{static_cast<TCompressionLevel>(level), *password != 0, password, 4.5};
      const TEncodedBLOBValue v = EncodeBLOBValue(plain, coding, 64);
      TBLOBHeader header;
      header.StoredSize = v.StoredSize;
      header.PlainSize = v.PlainSize;
      SetStoredCrcText(header, v.CrcText);

      int failures = 0;
      int tries = 0;
      // About 20 positions are spread over the stored bytes, and each is flipped at its lowest and
      // its highest bit, giving roughly 40 tries per coding. Padding bytes beyond StoredSize are
      // never touched.
      const size_t step = std::max<size_t>(1, static_cast<size_t>(v.StoredSize) / 20);
      for (size_t at = 0; at < static_cast<size_t>(v.StoredSize); at += step) {
        for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}}) {
          std::vector<uint8_t> damaged = v.Data;
          damaged[at] ^= mask;
          ++tries;
          try {
            // A decode that succeeds despite the damage must give back exactly the original bytes.
            // Otherwise the damage must surface as one of the damage messages.
            EXPECT_EQ(DecodeBLOBValue(damaged, header, coding), plain) << "byte " << at;
          } catch (const Exception& e) {
            EXPECT_TRUE(IsDamageError(e.Message())) << e.Message();
            ++failures;
          }
        }
      }
      // Only a flip in bits the decoder never looks at may go unnoticed.
      EXPECT_GT(failures, tries * 9 / 10);
    }
  }
}

TEST(BlobValueTest, DamagedHeaderSizesFailWithoutHugeAllocations) {
  const std::vector<uint8_t> plain = TextValue(700, 3);
  for (int level = clNone; level <= clMax; ++level) {
    SCOPED_TRACE(level);
    const TBLOBValueCoding coding{static_cast<TCompressionLevel>(level), false, "", 4.5};
    const TEncodedBLOBValue v = EncodeBLOBValue(plain, coding, 64);
    struct Sizes {
      int32_t stored, plain;
    };
    // Each pair breaks one rule of the decoder. The pairs are: a plain size of INT32_MAX that must
    // be refused before any allocation, plain sizes one off either way, a stored size one past the
    // blocks, a stored size of 0, and a negative plain size.
    const Sizes bad[] = {{v.StoredSize, 0x7FFFFFFF}, {v.StoredSize, v.PlainSize + 1},
                         {v.StoredSize, v.PlainSize - 1}, {static_cast<int32_t>(v.Data.size()) + 1, v.PlainSize},
                         {0, v.PlainSize}, {v.StoredSize, -5}};
    for (const Sizes& s : bad) {
      TBLOBHeader header;
      header.StoredSize = s.stored;
      header.PlainSize = s.plain;
      SetStoredCrcText(header, v.CrcText);
      std::vector<uint8_t> data = v.Data;
      try {
        DecodeBLOBValue(data, header, coding);
        ADD_FAILURE() << s.stored << " " << s.plain;
      } catch (const Exception& e) {
        EXPECT_TRUE(IsDamageError(e.Message())) << e.Message();
      }
    }
    // A wrong or empty CRC text.
    for (const char* text : {"", "AAAAAA==", "Dg4X"}) {
      TBLOBHeader header;
      header.StoredSize = v.StoredSize;
      header.PlainSize = v.PlainSize;
      SetStoredCrcText(header, text);
      std::vector<uint8_t> data = v.Data;
      try {
        DecodeBLOBValue(data, header, coding);
        ADD_FAILURE() << text;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), kRead + "crc error");
      }
    }
  }
}

TEST(BlobValueTest, Messages) {
  const std::vector<uint8_t> plain = TextValue(100, 1);
  // Encryption asked for with an empty password is refused on write, before anything is produced.
  const TBLOBValueCoding no_password{clNone, true, "", 4.5};
  try {
    EncodeBLOBValue(plain, no_password, 512);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in TFrimDataManager.qzWriteBLOBValue - no password specified.");
  }
  TEncodedBLOBValue v = EncodeBLOBValue(plain, {clFastest, true, "x", 4.5}, 512);
  TBLOBHeader header;
  header.StoredSize = v.StoredSize;
  header.PlainSize = v.PlainSize;
  SetStoredCrcText(header, v.CrcText);
  struct Case {
    TBLOBValueCoding coding;
    std::string message;
  };
  // The expected texts cover three cases. A missing password is refused before deciphering.
  // Version 2.0 is below kFirstCurrentBLOBVersion, so clFastest is refused. A wrong password
  // deciphers to bytes that do not decompress: the message shows mode = 1 for clFastest and k = 0
  // bytes produced.
  const Case cases[] = {
      {{clFastest, true, "", 4.5}, kRead + "no password specified."},
      {{clFastest, true, "x", 2.0}, kRead + "table version too old. Try to open it by FrimTable version 2.20"},
      {{clFastest, true, "wrong", 4.5},
       kRead + "qzDecompress decompressing error! mode = 1, k = 0, tSize = 100, hSize = " +
           std::to_string(v.StoredSize)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = v.Data;
    try {
      DecodeBLOBValue(data, header, c.coding);
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // An old table reads its values of the other levels.
  TEncodedBLOBValue old = EncodeBLOBValue(plain, {clDefault, false, "", 2.0}, 512);
  header.StoredSize = old.StoredSize;
  EXPECT_EQ(DecodeBLOBValue(old.Data, header, {clDefault, false, "", 2.0}), plain);
}

}  // namespace
}  // namespace frim
