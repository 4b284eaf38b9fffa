/*
 * Creates and checks password blocks. BuildPasswordBlock draws a random master key, stores its CRC
 * and the key enciphered under the password, and optionally adds a recovery copy and question.
 * CheckPasswordBlock deciphers the stored key with a candidate password and accepts it when the
 * CRC matches. The two process-wide settings live here: the question key, guarded by a mutex, and
 * the minimum check time, held in an atomic.
 */
#include "engine/storage/password_block.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <span>

#include "engine/platform/exception.h"
#include "engine/storage/checksums.h"
#include "engine/storage/cipher.h"

namespace frim {
namespace {

// Guards only the question key string; the check time is atomic and needs no lock.
std::mutex g_settings_mutex;
std::string g_recovery_question_key = "brellum.qk.7Tz4Rw";
std::atomic<int64_t> g_check_minimum_ms{256};

// Little-endian, so a CRC-16 fills the low two bytes and the upper two stay zero.
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

void SetRecoveryQuestionKey(std::string key) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_recovery_question_key = std::move(key);
}

std::string RecoveryQuestionKey() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  return g_recovery_question_key;
}

// Negative times become 0. Even at 0 the check loop still runs once.
void SetPasswordCheckMinimumTime(std::chrono::milliseconds time) {
  g_check_minimum_ms = time.count() < 0 ? 0 : time.count();
}

std::chrono::milliseconds PasswordCheckMinimumTime() {
  return std::chrono::milliseconds(g_check_minimum_ms.load());
}

TPasswordBlock BuildPasswordBlock(std::string_view password, std::string_view question,
                                  std::string_view answer, std::string* master_key) {
  // Lengths of exactly 32 and 100 pass, which still fit the memcpy targets below.
  if (password.size() > kMaxPasswordLength) {
    throw Exception("Password length should be shorter then " + std::to_string(kMaxPasswordLength));
  }
  if (question.size() > kMaxQuestionLength) {
    throw Exception("Question length should be shorter then " + std::to_string(kMaxQuestionLength));
  }
  std::array<uint8_t, kMasterKeySize> key{};
  std::random_device device;
  std::uniform_int_distribution<int> byte(1, 254);
  for (auto& b : key) b = static_cast<uint8_t>(byte(device));

  if (master_key) master_key->assign(reinterpret_cast<const char*>(key.data()), key.size());
  // Zero-initialised, so a short password or question is padded with zeros and unused fields stay
  // zero.
  TPasswordBlock block{};
  // The CRC comes from the key array, which stays plain because EncipherBuffer works on the copy
  // in block.
  PutU32(&block[64], Crc16(key));
  std::memcpy(&block[0], key.data(), key.size());
  EncipherBuffer(password, std::span<uint8_t>(&block[0], kMasterKeySize));

  if (!question.empty() && !answer.empty()) {
    std::memcpy(&block[72], question.data(), question.size());
    std::memcpy(&block[32], password.data(), password.size());
    EncipherBuffer(RecoveryQuestionKey(), std::span<uint8_t>(&block[72], kMaxQuestionLength));
    // Taken after the password is copied in but before it is enciphered with the answer, so it
    // covers the plain padded password.
    PutU32(&block[68], Crc16(std::span<const uint8_t>(&block[32], kMaxPasswordLength)));
    EncipherBuffer(answer, std::span<uint8_t>(&block[32], kMaxPasswordLength));
  }
  return block;
}

bool CheckPasswordBlock(const TPasswordBlock& block, std::string_view password,
                        std::string& master_key) {
  // Returns before any waiting, so an empty password is refused at once.
  if (password.empty()) return false;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto minimum = PasswordCheckMinimumTime();
  std::array<uint8_t, kMasterKeySize> key{};
  // The loop only spends time; its result is the same every round.
  do {
    // Re-copied each round, so deciphering always starts from the stored bytes rather than from
    // the previous round's output.
    std::memcpy(key.data(), &block[0], key.size());
    DecipherBuffer(password, key);
  } while (Clock::now() - start < minimum);
  // master_key is left unchanged when the CRC does not match.
  if (Crc16(key) != GetU32(&block[64])) return false;
  master_key.assign(reinterpret_cast<const char*>(key.data()), key.size());
  return true;
}

}  // namespace frim
