// Fills a SparseStorage with 10 million cells shaped like a CSV import (17 columns of integers,
// decimals, short category texts, names of 5-20 characters, dates and booleans) and prints one
// line: the growth of resident memory per stored cell (texts included) and the time per store.
//
//   sparse_storage_bench [cells]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "spreadsheet/storage/sparse_storage.h"

using namespace tablarium;

namespace {

// Builds one row of made-up values at a time, moves it into the store, and compares the process's
// resident memory before and after the fill. Only the moves into the store are timed, not the
// making of the values. A second pass reads every cell back, and all averages divide by the number
// of cells the store reports. Resident memory is the second field of statm, a page count taken as
// 4096 bytes per page, and 0 stands for a reading that failed.
std::uint64_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * 4096ull : 0;
}

// The fixed seed gives every run the same values, which keeps runs comparable. The state must
// never be zero, because shifts and xors of zero stay zero.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Yields 0 to n - 1; n must not be zero.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

enum class Kind { Id, Int, Decimal, Category, Name, Date, Bool, YesNo };

// The 17 columns of the test file.
constexpr Kind kColumns[17] = {
    Kind::Id,   Kind::Int,   Kind::Decimal, Kind::Category, Kind::Name,     Kind::Name,
    Kind::Date, Kind::Bool,  Kind::Decimal, Kind::Int,      Kind::Category, Kind::Name,
    Kind::Date, Kind::YesNo, Kind::Decimal, Kind::Int,      Kind::Category};

// makeValue draws an index with below(10), so that number must change together with the length of
// this list.
const char* const kCategories[] = {"red",    "green",  "blue", "north", "south",
                                   "retail", "online", "A",    "B",     "closed"};

// Only Category and Name add to textBytes; the texts passed along with booleans are not counted. A
// row has three Name columns that all reuse buf, so each CellValue must hold its own copy of the
// text by the time the next name is made.
CellValue makeValue(Kind k, std::uint64_t row, Rng& rng, std::string& buf,
                    std::uint64_t& textBytes) {
  switch (k) {
    case Kind::Id:
      return CellValue(static_cast<double>(row + 1));
    case Kind::Int:
      return CellValue(static_cast<double>(rng.below(1000000)));
    case Kind::Decimal:
      // Two decimals at most: a draw of 1234567 becomes 12345.67.
      return CellValue(static_cast<double>(rng.below(10000000)) / 100.0);
    case Kind::Category: {
      const char* c = kCategories[rng.below(10)];
      textBytes += std::char_traits<char>::length(c);
      return CellValue(std::string_view(c));
    }
    case Kind::Name: {
      // 5 plus 0 to 15 gives the lengths 5 to 20, within the 64 bytes main reserves for buf.
      const std::uint32_t len = 5 + rng.below(16);
      buf.assign(len, 'a');
      buf[0] = static_cast<char>('A' + rng.below(26));
      for (std::uint32_t i = 1; i < len; ++i) buf[i] = static_cast<char>('a' + rng.below(26));
      textBytes += len;
      return CellValue(std::string_view(buf));
    }
    case Kind::Date:
      // Years run from 1990 to 2024, and days stop at 28 so that the date exists in every month.
      return CellValue(Date{static_cast<std::int32_t>(1990 + rng.below(35)),
                            static_cast<std::int32_t>(1 + rng.below(12)),
                            static_cast<std::int32_t>(1 + rng.below(28))});
    case Kind::Bool: {
      const bool b = rng.below(2) == 0;
      return CellValue(b, b ? "true" : "false");
    }
    case Kind::YesNo: {
      const bool b = rng.below(2) == 0;
      return CellValue(b, b ? "Yes" : "No");
    }
  }
  return CellValue();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000ull;
  constexpr std::uint32_t kCols = 17;
  // Rounds up to whole rows: 10,000,000 cells become 588,236 rows, which is 10,000,012 cells.
  const std::uint64_t rows = (target + kCols - 1) / kCols;

  auto store = std::make_unique<SparseStorage>();
  store->reserve(rows, kCols);
  Rng rng;
  std::string buf;
  buf.reserve(64);
  std::vector<CellValue> row(kCols);
  std::uint64_t textBytes = 0;

  // Read after reserve, so memory that call already made resident is left out of the growth.
  const std::uint64_t rssBefore = residentBytes();
  std::chrono::steady_clock::duration storing{};
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c)
      row[c] = makeValue(kColumns[c], r, rng, buf, textBytes);
    // One pair of clock readings covers the 17 stores of a row, which spreads the cost of the
    // clock over them.
    const auto t0 = std::chrono::steady_clock::now();
    for (std::uint32_t c = 0; c < kCols; ++c)
      store->setCellValue(static_cast<std::uint32_t>(r), c, std::move(row[c]));
    storing += std::chrono::steady_clock::now() - t0;
  }
  // Taken before the read pass, so that only the fill lies between the two readings.
  const std::uint64_t rssAfter = residentBytes();
  const std::uint64_t cells = store->getCellCount();

  // Reads in viewport order, for reference.
  const auto r0 = std::chrono::steady_clock::now();
  // Summing the types and printing the result keeps the compiler from dropping the reads.
  std::uint64_t sink = 0;
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c) {
      sink +=
          static_cast<std::uint64_t>(store
                                         ->getCellValue(CellAddress(static_cast<std::int32_t>(r),
                                                                    static_cast<std::int32_t>(c)))
                                         .getType());
    }
  }
  const double readNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - r0).count() /
      static_cast<double>(cells);

  // The store's own account of its memory, printed next to the growth seen from outside the store.
  const StorageMemory mem = store->memoryUsage();
  const double storeNs =
      std::chrono::duration<double, std::nano>(storing).count() / static_cast<double>(cells);
  const double bytesPerCell =
      static_cast<double>(rssAfter - rssBefore) / static_cast<double>(cells);
  std::printf(
      "sparse_storage cells=%llu columns=%u text_bytes_per_cell=%.2f own_bytes_per_cell=%.2f "
      "read_ns_per_cell=%.1f "
      "checksum=%llu bytes_per_cell=%.2f ns_per_cell=%.1f\n",
      static_cast<unsigned long long>(cells), kCols,
      static_cast<double>(textBytes) / static_cast<double>(cells),
      static_cast<double>(mem.total()) / static_cast<double>(cells), readNs,
      static_cast<unsigned long long>(sink % 1000), bytesPerCell, storeNs);
  return 0;
}
