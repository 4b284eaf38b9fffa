#pragma once
// The password block of a container or of a protected file inside it (172 bytes):
//   0  32 master key (32 random bytes 1..254) enciphered with the password
//   32 32 recovery copy: the password padded to 32 bytes, enciphered with the
//         recovery answer (zero unless a question and an answer were given)
//   64  4 CRC-16 of the plain master key
//   68  4 CRC-16 of the plain padded password, or 0
//   72 100 recovery question padded to 100 bytes, enciphered with the recovery
//         question key (a process-wide setting)
// The plain master key, taken as a 32-character text, keys the page cipher.
//
// Verifying a password deliberately costs a minimum time (by default 256 ms,
// a process-wide setting) so that guessing passwords is slow.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace frim {

constexpr size_t kPasswordBlockSize = 172;
constexpr size_t kMaxPasswordLength = 32;
constexpr size_t kMaxQuestionLength = 100;
constexpr size_t kMasterKeySize = 32;

using TPasswordBlock = std::array<uint8_t, kPasswordBlockSize>;

// The key that enciphers recovery questions in new password blocks.
// Default: a 17-character value of this system's own.
void SetRecoveryQuestionKey(std::string key);
std::string RecoveryQuestionKey();

// The least time a password check takes (default 256 ms).
void SetPasswordCheckMinimumTime(std::chrono::milliseconds time);
std::chrono::milliseconds PasswordCheckMinimumTime();

// A new block with a fresh random master key. The recovery copy and question are
// stored only when both question and answer are given. Raises frim::Exception
// "Password length should be shorter then 32" / "Question length should be
// shorter then 100" for longer values.
// master_key, when given, receives the new plain master key.
TPasswordBlock BuildPasswordBlock(std::string_view password, std::string_view question,
                                  std::string_view answer, std::string* master_key = nullptr);

// True when password opens block; master_key then holds the 32-character key.
// An empty password never passes.
bool CheckPasswordBlock(const TPasswordBlock& block, std::string_view password,
                        std::string& master_key);

}  // namespace frim
