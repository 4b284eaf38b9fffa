// Throughput of files inside a single-file container against a plain file:
// a 256 MB file written and read back in 64 KB calls, both in the same run.
// Prints name: value lines; write_ratio and read_ratio are container
// throughput / plain-file throughput (goal: at least 0.5 each way).
//
//   container_bench [megabytes] [mode: compact|normal|large] [repeats]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every write and read call moves exactly this many bytes. The total is counted off in these
// steps.
constexpr int64_t kChunk = 64 * 1024;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Timing {
  double write = 0;
  double read = 0;
};

// Creates the file, writes `total` bytes in kChunk calls, seeks back to the start, reads them
// back, then deletes the file. Failing to create the file ends the program.
Timing PlainFile(const std::string& path, const std::vector<uint8_t>& chunk, int64_t total,
                 std::vector<uint8_t>& scratch) {
  Timing t;
  frim::PlatformFile file;
  if (!file.Open(path, frim::FileAccess::kReadWrite, frim::FileShare::kExclusive,
                 frim::FileCreation::kCreateAlways)) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  auto start = Clock::now();
  // The same chunk is written every time, so the file is that chunk repeated.
  for (int64_t done = 0; done < total; done += kChunk) file.Write(chunk.data(), kChunk);
  t.write = Seconds(start);
  file.Seek(0, frim::SeekOrigin::kBegin);
  start = Clock::now();
  for (int64_t done = 0; done < total; done += kChunk) file.Read(scratch.data(), kChunk);
  t.read = Seconds(start);
  file.Close();
  frim::DeleteFile(path);
  return t;
}

// Does what PlainFile does, through a file inside a container. The container object lives in an
// inner block, so its destructor runs before the container file is deleted.
Timing Container(const std::string& path, int32_t extent_pages, int32_t page_size,
                 const std::vector<uint8_t>& chunk, int64_t total, std::vector<uint8_t>& scratch) {
  Timing t;
  {
    frim::TFSingleFileSystem fs(path, -1, extent_pages, page_size, {}, {}, {}, false,
                                frim::kCreateMode);
    const int32_t h = fs.FileOpen("bench.dat", frim::kCreateMode);
    auto start = Clock::now();
    for (int64_t done = 0; done < total; done += kChunk) {
      // A short write counts as failure and ends the program, printing the container's last error
      // code.
      if (fs.FileWrite(h, chunk.data(), kChunk) != kChunk) {
        std::fprintf(stderr, "container write failed, code %d\n", fs.LastError());
        std::exit(1);
      }
    }
    t.write = Seconds(start);
    // The read-back starts from offset 0 of the same handle.
    fs.FileSeek(h, 0, 0);
    start = Clock::now();
    for (int64_t done = 0; done < total; done += kChunk) {
      if (fs.FileRead(h, scratch.data(), kChunk) != kChunk) {
        std::fprintf(stderr, "container read failed, code %d\n", fs.LastError());
        std::exit(1);
      }
    }
    t.read = Seconds(start);
    // Every chunk written was the same bytes, so the last chunk read must equal `chunk`.
    if (scratch != chunk) {
      std::fprintf(stderr, "container read back other bytes\n");
      std::exit(1);
    }
    fs.FileClose(h);
  }
  frim::DeleteFile(path);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments: size in MB (default 256), mode (default large) and rounds (at least 1, default 3).
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 256;
  const std::string mode = argc > 2 ? argv[2] : "large";
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // These large-mode values are also what any mode string other than compact or normal gets,
  // though the given name is still printed.
  int32_t extent_pages = 16, page_size = 8192;
  if (mode == "compact") {
    extent_pages = 2;
    page_size = 544;
  } else if (mode == "normal") {
    extent_pages = 8;
    page_size = 4096;
  }
  const int64_t total = megabytes * 1024 * 1024;
  std::vector<uint8_t> chunk(kChunk), scratch(kChunk);
  std::mt19937 random(7);
  for (auto& b : chunk) b = static_cast<uint8_t>(random());

  // The process id in the folder name keeps concurrent runs from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("container_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string plain_path = (dir / "plain.bin").string();
  const std::string container_path = (dir / "bench.edb").string();

  // Best of several alternating rounds, so that both see the same machine state.
  Timing plain{1e9, 1e9}, container{1e9, 1e9};
  for (int r = 0; r < repeats; ++r) {
    Timing p = PlainFile(plain_path, chunk, total, scratch);
    Timing c = Container(container_path, extent_pages, page_size, chunk, total, scratch);
    plain.write = std::min(plain.write, p.write);
    plain.read = std::min(plain.read, p.read);
    container.write = std::min(container.write, c.write);
    container.read = std::min(container.read, c.read);
  }
  std::filesystem::remove_all(dir);

  // Binary megabytes: total / 1,048,576.
  const double mb = static_cast<double>(total) / (1024.0 * 1024.0);
  std::printf("file_mb: %.0f\n", mb);
  std::printf("mode: %s\n", mode.c_str());
  std::printf("plain_write_mb_s: %.1f\n", mb / plain.write);
  std::printf("plain_read_mb_s: %.1f\n", mb / plain.read);
  std::printf("container_write_mb_s: %.1f\n", mb / container.write);
  std::printf("container_read_mb_s: %.1f\n", mb / container.read);
  // With the same mb on both sides, time_plain / time_container equals container throughput /
  // plain throughput. Plain 2.0 s against container 4.0 s prints 0.50.
  std::printf("write_ratio: %.2f\n", plain.write / container.write);
  std::printf("read_ratio: %.2f\n", plain.read / container.read);
  return 0;
}
