#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace {

AsyncIndexManagerAdapter& adapterOf(const Sheet& sheet) {
  auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet.getIndexManager().get());
  if (adapter == nullptr) throw std::logic_error("the sheet has no index adapter");
  return *adapter;
}

// The answers of the sheet's indexes to a fixed set of searches over the fixture's columns.
std::vector<IndexRows> answers(const Sheet& sheet) {
  const IIndexManager& m = *sheet.getIndexManager();
  return {m.searchExact(0, CellValue(3.0)),    m.searchRange(0, CellValue(2.0), CellValue(4.0)),
          m.searchExact(1, CellValue("pear")), m.searchPrefix(1, "ap"),
          m.searchContains(1, "rr"),           m.searchRange(2, CellValue(10.0), CellValue(30.0))};
}

// Typed columns a package holds no index for are indexed on the sheet's pool once the load has
// returned, the same indexes a build on the spot makes; a package that carries the indexes has
// them at once, with nothing rebuilt.
TEST(PackageIndexes, BuiltInTheBackgroundAfterTheLoadOrRestoredFromThePackage) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  std::string csv = "n,fruit,price\n";
  const char* fruits[] = {"apple", "pear", "cherry", "apricot", "berry"};
  for (int r = 0; r < 300; ++r)
    csv += std::to_string(r % 7) + "," + fruits[r % 5] + "," + std::to_string(r % 41) + ".5\n";
  PersistenceService service;
  Sheet imported("Data");
  ASSERT_TRUE(
      service.importCSV(imported, dir.write("in.csv", csv), true, true, nullptr, {}).isOk());
  ASSERT_FALSE(imported.getIndexManager()->hasIndex(0));  // the import builds none
  const std::string bare = dir.path("bare.nxl");
  ASSERT_TRUE(service.save(PackageWorkbook{{&imported}, {}}, bare).isOk());

  // What the sheet's own build on the spot answers.
  imported.setAutoIndexing(false);
  imported.setAutoIndexing(true);
  const std::vector<IndexRows> expected = answers(imported);
  ASSERT_FALSE(expected[0].empty());

  auto loaded = service.load(bare);
  ASSERT_TRUE(loaded.isOk()) << loaded.error().message;
  Sheet& sheet = *loaded.value().sheets.front();
  EXPECT_TRUE(sheet.isAutoIndexing());
  adapterOf(sheet).getAsyncManager().waitForRebuilds();
  for (std::uint64_t c = 0; c < 3; ++c) {
    EXPECT_TRUE(sheet.getIndexManager()->hasIndex(c)) << c;
    EXPECT_FALSE(adapterOf(sheet).getAsyncManager().isDirty(c)) << c;
  }
  EXPECT_EQ(answers(sheet), expected);

  const std::string indexed = dir.path("indexed.nxl");
  ASSERT_TRUE(service.save(PackageWorkbook{{&sheet}, {}}, indexed).isOk());
  auto again = service.load(indexed);
  ASSERT_TRUE(again.isOk()) << again.error().message;
  const Sheet& restored = *again.value().sheets.front();
  EXPECT_FALSE(restored.getIndexManager()->isRebuilding());
  for (std::uint64_t c = 0; c < 3; ++c) EXPECT_TRUE(restored.getIndexManager()->hasIndex(c)) << c;
  EXPECT_EQ(answers(restored), expected);
}

}  // namespace
}  // namespace tablarium
