#include "engine/storage/cipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/checksums.h"

namespace frim {

namespace {

using Block = std::array<uint8_t, TCipher_Rijndael::kBlockSize>;
constexpr size_t kB = TCipher_Rijndael::kBlockSize;

// Key schedules and IV of one key; the chaining itself is stateless on it.
struct RijndaelKey {
  CryptoPP::AES::Encryption encryption;
  // The inverse schedule is made on first use: most objects only encipher.
  mutable std::unique_ptr<CryptoPP::AES::Decryption> decryption;
  std::array<uint8_t, 32> padded{};
  size_t size = 32;
  Block iv{};

  explicit RijndaelKey(std::span<const uint8_t> key) {
    if (key.size() > TCipher_Rijndael::kMaxKeySize) {
      throw Exception("TCipher_Rijndael.Init - Key is too long, at most 32 bytes are allowed.");
    }
    // Shorter keys are padded with zeros to the next AES key size.
    size = key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32;
    std::copy(key.begin(), key.end(), padded.begin());
    encryption.SetKey(padded.data(), size);
    Block ones;
    ones.fill(0xFF);
    encryption.ProcessBlock(ones.data(), iv.data());
  }
  ~RijndaelKey() { CryptoPP::SecureWipeBuffer(padded.data(), padded.size()); }
  RijndaelKey(const RijndaelKey&) = delete;
  RijndaelKey& operator=(const RijndaelKey&) = delete;

  static std::array<uint8_t, 32> DeriveKey(std::string_view key_text) {
    THash_RipeMD256 hash;
    hash.Init();
    hash.Calc(key_text.data(), key_text.size());
    hash.Done();
    std::array<uint8_t, 32> key;
    std::copy(hash.Digest().begin(), hash.Digest().end(), key.begin());
    return key;
  }

  // The partial last block of both directions: out = in xor E(F), F ^= E(F).
  void Tail(Block& f, const uint8_t* in, uint8_t* out, size_t t) const {
    Block b;
    encryption.ProcessBlock(f.data(), b.data());
    for (size_t j = 0; j < t; ++j) out[j] = in[j] ^ b[j];
    for (size_t j = 0; j < kB; ++j) f[j] ^= b[j];
  }

  // The register and the blocks are handled as two 64-bit words; byte loops
  // over a register that may alias the output are several times slower.
  void Encode(Block& f, const uint8_t* in, uint8_t* out, size_t length) const {
    uint64_t f0, f1;
    std::memcpy(&f0, f.data(), 8);
    std::memcpy(&f1, f.data() + 8, 8);
    alignas(16) uint64_t x[2];
    alignas(16) uint64_t c[2];
    size_t done = 0;
    for (; done + kB <= length; done += kB) {
      std::memcpy(x, in + done, kB);
      x[0] ^= f0;
      x[1] ^= f1;
      encryption.ProcessBlock(reinterpret_cast<const uint8_t*>(x), reinterpret_cast<uint8_t*>(c));
      f0 ^= c[0];
      f1 ^= c[1];
      std::memcpy(out + done, c, kB);
    }
    std::memcpy(f.data(), &f0, 8);
    std::memcpy(f.data() + 8, &f1, 8);
    if (done < length) Tail(f, in + done, out + done, length - done);
  }

  void Decode(Block& f, const uint8_t* in, uint8_t* out, size_t length) const {
    // D(C) does not depend on the register, so whole runs of blocks are
    // deciphered at once and the feedback is applied afterwards.
    constexpr size_t kBatchWords = 128;  // 1 KB
    alignas(16) uint64_t cipher_text[kBatchWords];
    alignas(16) uint64_t plain[kBatchWords];
    uint64_t f0, f1;
    std::memcpy(&f0, f.data(), 8);
    std::memcpy(&f1, f.data() + 8, 8);
    const size_t full = length / kB * kB;
    if (full > 0 && !decryption) {
      decryption = std::make_unique<CryptoPP::AES::Decryption>(padded.data(), size);
    }
    size_t done = 0;
    while (done < full) {
      const size_t n = std::min(full - done, sizeof(cipher_text));
      std::memcpy(cipher_text, in + done, n);  // in may be out
      decryption->AdvancedProcessBlocks(reinterpret_cast<const uint8_t*>(cipher_text), nullptr,
                                       reinterpret_cast<uint8_t*>(plain), n,
                                       CryptoPP::BlockTransformation::BT_AllowParallel);
      for (size_t w = 0; w < n / 8; w += 2) {
        plain[w] ^= f0;
        plain[w + 1] ^= f1;
        f0 ^= cipher_text[w];
        f1 ^= cipher_text[w + 1];
      }
      std::memcpy(out + done, plain, n);
      done += n;
    }
    std::memcpy(f.data(), &f0, 8);
    std::memcpy(f.data() + 8, &f1, 8);
    if (done < length) Tail(f, in + done, out + done, length - done);
  }
};

[[noreturn]] void RaiseNotInitialized() {
  throw Exception("TCipher_Rijndael is not initialized call Init() or InitKey() before.");
}

}  // namespace

struct TCipher_Rijndael::Impl {
  std::unique_ptr<RijndaelKey> key;
  Block feedback{};
};

TCipher_Rijndael::TCipher_Rijndael() : impl_(std::make_unique<Impl>()) {}

TCipher_Rijndael::TCipher_Rijndael(std::string_view key_text) : TCipher_Rijndael() {
  InitKey(key_text);
}

TCipher_Rijndael::~TCipher_Rijndael() = default;

void TCipher_Rijndael::Init(std::span<const uint8_t> key) {
  impl_->key = std::make_unique<RijndaelKey>(key);
  impl_->feedback = impl_->key->iv;
}

void TCipher_Rijndael::InitKey(std::string_view key_text) {
  auto key = RijndaelKey::DeriveKey(key_text);
  Init(key);
}

bool TCipher_Rijndael::Initialized() const { return impl_->key != nullptr; }

void TCipher_Rijndael::Done() {
  if (!impl_->key) RaiseNotInitialized();
  impl_->feedback = impl_->key->iv;
}

void TCipher_Rijndael::EncodeBuffer(const void* source, void* destination, size_t length) {
  if (!impl_->key) RaiseNotInitialized();
  impl_->key->Encode(impl_->feedback, static_cast<const uint8_t*>(source),
                     static_cast<uint8_t*>(destination), length);
}

void TCipher_Rijndael::DecodeBuffer(const void* source, void* destination, size_t length) {
  if (!impl_->key) RaiseNotInitialized();
  impl_->key->Decode(impl_->feedback, static_cast<const uint8_t*>(source),
                     static_cast<uint8_t*>(destination), length);
}

struct KeyedCipher::Impl {
  explicit Impl(std::span<const uint8_t> raw) : key(raw) {}
  RijndaelKey key;
};

KeyedCipher::KeyedCipher(std::string_view key_text)
    : impl_(std::make_unique<Impl>(RijndaelKey::DeriveKey(key_text))) {}

KeyedCipher::~KeyedCipher() = default;

void KeyedCipher::Encode(std::span<uint8_t> buffer) const {
  Block f = impl_->key.iv;
  impl_->key.Encode(f, buffer.data(), buffer.data(), buffer.size());
}

void KeyedCipher::Decode(std::span<uint8_t> buffer) const {
  Block f = impl_->key.iv;
  impl_->key.Decode(f, buffer.data(), buffer.data(), buffer.size());
}

namespace {

// A few recently used keys per thread; key schedules are not safe to share
// between threads, and a page file uses one or two keys at a time.
const KeyedCipher& CachedCipher(std::string_view key_text) {
  struct Entry {
    std::string key_text;
    std::unique_ptr<KeyedCipher> cipher;
  };
  constexpr size_t kEntries = 4;
  thread_local std::vector<Entry> cache;  // most recently used first
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].key_text == key_text) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *cache.front().cipher;
    }
  }
  Entry entry{std::string(key_text), std::make_unique<KeyedCipher>(key_text)};
  if (cache.size() == kEntries) cache.pop_back();
  cache.insert(cache.begin(), std::move(entry));
  return *cache.front().cipher;
}

}  // namespace

void EncipherBuffer(std::string_view key_text, std::span<uint8_t> buffer) {
  CachedCipher(key_text).Encode(buffer);
}

void DecipherBuffer(std::string_view key_text, std::span<uint8_t> buffer) {
  CachedCipher(key_text).Decode(buffer);
}

}  // namespace frim
