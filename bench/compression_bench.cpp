// Sizes and speeds of the BLOB compression types and the page cipher on a text
// corpus like the one the engine stores: invoice documents and free-text notes.
// Prints one "name: value" line per figure.

#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/cipher.h"
#include "engine/storage/compression.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds since `start`, read from the steady clock so that a change of system time
// cannot distort a speed figure.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Picks words with a falling (Zipf-like) frequency, as in natural text.
template <size_t N>
const char* Pick(std::mt19937& random, const char* const (&words)[N]) {
  // Squaring a uniform x in [0, 1) weights the early words. P(index < k) = sqrt(k/N). With N = 18,
  // index 0 takes every x below sqrt(1/18) ≈ 0.236, so about 24% of picks. The last word takes
  // only x above sqrt(17/18) ≈ 0.972, so about 3%.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double x = u(random);
  // x < 1 keeps x*x*N below N, and the % N holds the index in range even so.
  return words[static_cast<size_t>(x * x * N) % N];
}

// Appends whole invoice records until the text holds at least `at_least` bytes. It can overshoot
// by up to one record. The generator is seeded with a constant, so every run builds and measures
// the same bytes.
std::string Corpus(size_t at_least) {
  static const char* const kFirst[] = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer",
                                       "Michael", "Linda", "David", "Elizabeth", "William", "Susan",
                                       "Richard", "Jessica", "Joseph", "Sarah", "Thomas", "Karen"};
  static const char* const kLast[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia",
                                      "Miller", "Davis", "Wilson", "Anderson", "Taylor", "Thomas",
                                      "Moore", "Martin", "Jackson", "Thompson", "White", "Harris"};
  static const char* const kStreets[] = {"Main Street", "Oak Avenue", "Maple Drive", "Cedar Lane",
                                         "Park Road", "Elm Street", "Washington Boulevard",
                                         "Lake Shore Drive", "Hill Street", "River Road"};
  static const char* const kCities[] = {"Springfield, IL 62701", "Madison, WI 53703",
                                        "Portland, OR 97205", "Austin, TX 78701",
                                        "Columbus, OH 43215", "Denver, CO 80202",
                                        "Raleigh, NC 27601", "Boise, ID 83702"};
  static const char* const kItems[] = {"Copy paper, letter size, case of 10 reams",
                                       "Toner cartridge, black, high yield",
                                       "Office chair, ergonomic mesh back",
                                       "Desk lamp, LED, adjustable arm",
                                       "Filing cabinet, 4 drawers, steel",
                                       "Consulting services, hourly rate",
                                       "Installation and setup",
                                       "Shipping and handling",
                                       "Extended warranty, 2 years",
                                       "Network cable, Cat 6, 25 ft",
                                       "Wireless keyboard and mouse set",
                                       "Monitor, 24 inch, full HD"};
  static const char* const kTerms[] = {"Net 30", "Net 15", "Due on receipt", "2% 10, Net 30",
                                       "Net 60"};
  static const char* const kWords[] = {
      "the", "of", "and", "to", "a", "in", "for", "is", "on", "that", "by", "this", "with",
      "you", "it", "not", "or", "be", "are", "from", "at", "as", "your", "all", "have", "order",
      "delivery", "customer", "please", "invoice", "payment", "shipped", "will", "we", "our",
      "can", "more", "was", "if", "has", "account", "call", "before", "after", "week", "office",
      "items", "back", "received", "confirmed", "phone", "asked", "about", "next", "return",
      "balance", "credit", "discount", "price", "quote", "warehouse", "damaged", "replacement",
      "contact", "monday", "friday", "morning", "afternoon", "carrier", "tracking", "signature"};

  // A fixed seed makes the corpus identical from run to run, so sizes and speeds can be compared
  // between runs.
  std::mt19937 engine(20240117);
  // `random` gives raw 32-bit draws for the numeric fields, while Pick takes the engine itself, so
  // both consume one shared stream.
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  std::string text;
  int invoice = 10001;
  char line[256];
  // The size is checked only before each record, so the text always ends with a complete record
  // and its blank line.
  while (text.size() < at_least) {
    const char* first = Pick(engine, kFirst);
    const char* last = Pick(engine, kLast);
    std::snprintf(line, sizeof(line), "INVOICE No. %d\nDate: 2023-%02u-%02u\nBill to: %s %s\n",
                  invoice++, 1 + random() % 12, 1 + random() % 28, first, last);
    text += line;
    std::snprintf(line, sizeof(line), "%u %s\n%s\nPhone: (555) %03u-%04u\nTerms: %s\n",
                  1 + random() % 9000, Pick(engine, kStreets), Pick(engine, kCities),
                  random() % 1000, random() % 10000, Pick(engine, kTerms));
    text += line;
    double total = 0;
    // Each invoice has 1 to 6 item lines.
    for (unsigned item = 0, items = 1 + random() % 6; item < items; ++item) {
      unsigned quantity = 1 + random() % 12;
      // The price is (500 + r % 50000) / 100, so from 5.00 to 504.99.
      double price = static_cast<double>(500 + random() % 50000) / 100.0;
      total += quantity * price;
      std::snprintf(line, sizeof(line), "%3u x %-45s %10.2f %10.2f\n", quantity,
                    Pick(engine, kItems), price, quantity * price);
      text += line;
    }
    // Tax is 7.25% of the subtotal and Total is subtotal plus tax. A subtotal of 100.00 prints Tax
    // 7.25 and Total 107.25.
    std::snprintf(line, sizeof(line), "Subtotal: %.2f\nTax: %.2f\nTotal: %.2f\nNotes: ", total,
                  total * 0.0725, total * 1.0725);
    text += line;
    // 1 to 4 note sentences of 6 to 17 words each. Because there are at least six words, s is
    // never empty when its first letter is raised.
    for (unsigned sentence = 0, sentences = 1 + random() % 4; sentence < sentences; ++sentence) {
      std::string s;
      for (unsigned word = 0, words = 6 + random() % 12; word < words; ++word) {
        if (word) s += ' ';
        s += Pick(engine, kWords);
      }
      s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
      text += s + ". ";
    }
    text += "\n\n";
  }
  return text;
}

// Two overloads, so that counts print as whole numbers and rates with two decimals. The rate
// expressions are doubles and pick the first overload.
void Print(const char* name, double value) { std::printf("%s: %.2f\n", name, value); }
void Print(const char* name, size_t value) { std::printf("%s: %zu\n", name, value); }

}  // namespace

int main() {
  // At least 4,500,000 bytes of corpus.
  const std::string corpus = Corpus(4500000);
  const size_t n = corpus.size();
  const auto* data = reinterpret_cast<const uint8_t*>(corpus.data());
  Print("input_bytes", n);

  // compressBound is zlib's worst-case output size for n bytes, so compress2 cannot run out of
  // room. zlib9_length goes in as the capacity and comes back as the size actually used.
  std::vector<uint8_t> zlib9(compressBound(n));
  uLongf zlib9_length = zlib9.size();
  // zlib at its highest level, printed as a reference beside the engine's own types.
  compress2(zlib9.data(), &zlib9_length, data, n, 9);
  Print("zlib9_bytes", static_cast<size_t>(zlib9_length));

  // Pairs each compression type of the engine with the names its three figures are printed under.
  struct Type {
    int type;
    const char* bytes_name;
    const char* mbps_name;
    const char* decode_name;
  };
  const Type types[] = {{frim::clFastest, "type1_bytes", "type1_mbps", "type1_decode_mbps"},
                        {frim::clDefault, "type2_bytes", "type2_mbps", "type2_decode_mbps"},
                        {frim::clMax, "type3_bytes", "type3_mbps", "type3_decode_mbps"}};
  // Becomes 1 on any failed compression, any failed round trip, or when the enciphered buffer
  // still starts with the plain bytes. main returns it.
  int status = 0;
  for (const auto& t : types) {
    std::vector<uint8_t> packed;
    auto start = Clock::now();
    // Only the compression call is inside the timed span.
    bool ok = frim::qzCompressBuffer(data, n, packed, t.type);
    double seconds = Seconds(start);
    if (!ok) {
      std::printf("%s: failed\n", t.bytes_name);
      status = 1;
      continue;
    }
    Print(t.bytes_name, packed.size());
    // Decimal megabytes of input per second. For example, 4.5 MB in 0.09 s prints 50.00.
    Print(t.mbps_name, n / 1e6 / seconds);
    std::vector<uint8_t> unpacked;
    start = Clock::now();
    // Decompression is given the same type and the expected output size n.
    ok = frim::qzDecompressBuffer(packed.data(), packed.size(), unpacked, t.type, n);
    seconds = Seconds(start);
    // The output is checked byte for byte against the input. A mismatch reports a failure and
    // skips the decode speed.
    if (!ok || unpacked.size() != n || std::memcmp(unpacked.data(), data, n) != 0) {
      std::printf("%s: round trip failed\n", t.decode_name);
      status = 1;
      continue;
    }
    Print(t.decode_name, n / 1e6 / seconds);
  }

  // Pages of the largest page size, a fresh cipher object per page as the engine does.
  constexpr size_t kPage = 8160;
  // Only whole pages are ciphered: the remainder of n / 8160 is dropped. For example, n =
  // 4,500,100 gives 551 pages, or 4,496,160 bytes.
  const size_t pages = n / kPage;
  // A private copy is ciphered in place, so the corpus stays as it was for the final comparison.
  std::vector<uint8_t> buffer(data, data + pages * kPage);
  auto start = Clock::now();
  for (size_t page = 0; page < pages; ++page) {
    // Constructing the cipher inside the loop puts the key setup into every page's time.
    frim::TCipher_Rijndael cipher("0123456789abcdef0123456789abcdef");
    // The same pointer is passed as source and destination, so each page is ciphered in place.
    cipher.EncodeBuffer(buffer.data() + page * kPage, buffer.data() + page * kPage, kPage);
  }
  Print("cipher_mbps", pages * kPage / 1e6 / Seconds(start));
  start = Clock::now();
  for (size_t page = 0; page < pages; ++page) {
    frim::TCipher_Rijndael cipher("0123456789abcdef0123456789abcdef");
    // Deciphers in place the same pages the previous loop enciphered. The cached pass below then
    // starts from whatever this loop leaves.
    cipher.DecodeBuffer(buffer.data() + page * kPage, buffer.data() + page * kPage, kPage);
  }
  Print("decipher_mbps", pages * kPage / 1e6 / Seconds(start));
  // The same through the helper that keeps the derived key schedule.
  start = Clock::now();
  for (size_t page = 0; page < pages; ++page) {
    // The helper takes the key and a span over one page and works on the page in place.
    frim::EncipherBuffer("0123456789abcdef0123456789abcdef",
                         std::span<uint8_t>(buffer.data() + page * kPage, kPage));
  }
  Print("cipher_cached_mbps", pages * kPage / 1e6 / Seconds(start));
  if (std::memcmp(buffer.data(), data, 64) == 0) status = 1;  // nothing was enciphered
  // Zero only when every compression type round-tripped and the cipher changed the buffer.
  return status;
}
