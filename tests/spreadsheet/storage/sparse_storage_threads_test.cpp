// Readers of one store on two threads while nobody writes; meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace {

// The main thread does all its writing before either thread starts, so the reader bodies hold
// nothing but lookups and whole-store queries.
TEST(SparseStorageThreadsTest, TwoReadersAtOnce) {
  SparseStorage s;
  for (int r = 0; r < 3000; ++r) {
    s.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r)));
    s.setCellValue(CellAddress(r, 1),
                   CellValue("a text long enough for the arena " + std::to_string(r)));
    s.setCellValue(CellAddress(r, 2), CellValue(GeoPoint{1.0, 2.0, "shared side value"}));
  }
  // Row 7 is odd, so of the two readers only the one with seed 1 asks for this formula.
  s.setFormula(CellAddress(7, 1), "=A1");
  auto reader = [&s](int seed, std::uint64_t& checksum) {
    for (int round = 0; round < 3; ++round) {
      // Seeds 0 and 1 with a step of two split the rows into even and odd; the whole-store calls
      // after this loop are where both threads cover the same cells.
      for (int r = seed; r < 3000; r += 2) {
        checksum += static_cast<std::uint64_t>(s.getCellValue(CellAddress(r, 0)).asNumber());
        checksum += s.getCellValue(CellAddress(r, 1)).textView().size();
        checksum += s.tryGetCell(CellAddress(r, 2))->value.toString().size();
        checksum += s.getFormula(CellAddress(r, 1)).size();
      }
      checksum += s.getColumnValues(1, 0, 2999).size();
      checksum += s.getRowAddresses(5).size() + s.getColumnAddresses(0).size();
      checksum += s.getBounds().first + s.getStatistics().storedCells;
      checksum +=
          static_cast<std::uint64_t>(s.findNearestAddress(CellAddress(100, 0), 1).row.asInt());
      checksum += s.copyCellMap().size();
    }
  };
  // Each thread gets its own sum, which leaves the store as the one object they share.
  std::uint64_t a = 0, b = 0;
  std::thread t1(reader, 0, std::ref(a));
  std::thread t2(reader, 1, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_GT(a, 0u);
  EXPECT_GT(b, 0u);
}

}  // namespace
}  // namespace tablarium
