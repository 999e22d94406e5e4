#include "spreadsheet/services/indexing/fuzzy/hmt_parallel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "hmt_test_util.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {
namespace {

using namespace fixture;

// A hang must fail the run, not stall it: report and leave (a deadlocked pool cannot be joined).
template <class F>
bool finishesWithin(std::chrono::seconds limit, F&& fn) {
  auto done = std::async(std::launch::async, std::forward<F>(fn));
  if (done.wait_for(limit) == std::future_status::timeout) {
    std::fprintf(stderr, "nested searches did not finish within %lld s\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  return done.get();
}

TEST(HMTParallel, RunClaimedRunsEveryItemOnceAndRethrows) {
  platform::TaskPool pool(2);
  std::vector<std::atomic<int>> hits(100);
  runClaimed(&pool, hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
  for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_THROW(runClaimed(&pool, 10,
                          [](std::size_t i) {
                            if (i == 3) throw std::runtime_error("item 3");
                          }),
               std::runtime_error);
}

// Searches started from inside pool tasks, which themselves start searches as tasks, while a
// writer waits for the same index: on one worker and on two, all must finish with the answers a
// search from outside the pool gives.
TEST(HMTParallel, NestedSearchesFromPoolTasksFinish) {
  for (std::size_t workers : {1u, 2u}) {
    platform::TaskPool pool(workers);
    HMTConfig treeConfig;
    treeConfig.minParallelChildren = 2;  // tasks for every level the search may split
    HMTIndex tree(treeConfig, &pool);
    buildFrom(tree, makeColumn(ColumnKind::ShortCode, 6000, 21));
    ASSERT_EQ(tree.nodes()[tree.root()].kind, kInternalNode);
    HMTIndex big(HMTConfig{}, &pool);  // one leaf, searched in chunks
    const std::vector<Row> bigRows = makeColumn(ColumnKind::Random, 60'000, 22);
    buildFrom(big, bigRows);

    const std::vector<std::string> queries{"ABCD", "DCBA", "AAB", "CADBA"};
    std::vector<std::vector<SearchResult>> treeWant, bigWant;
    for (const auto& q : queries) {
      treeWant.push_back(tree.fuzzySearch(q, 2));
      bigWant.push_back(big.fuzzySearch(bigRows[q.size()].text, 2));
    }
    ASSERT_EQ(rowsOf(bigWant[0]),
              rowsOf(oracleSearch(bigRows, oracleDistances(bigRows, bigRows[4].text), 2)));

    const bool ok = finishesWithin(std::chrono::seconds(120), [&] {
      std::vector<platform::TaskHandle<bool>> outer;
      for (std::size_t i = 0; i < 8; ++i) {
        outer.push_back(pool.submit([&, i] {
          std::vector<platform::TaskHandle<bool>> inner;
          for (std::size_t j = 0; j < queries.size(); ++j)
            inner.push_back(pool.submit(
                [&, j] { return rowsOf(tree.fuzzySearch(queries[j], 2)) == rowsOf(treeWant[j]); }));
          // Far from every query, so the answers stay as they were.
          if (i % 4 == 0) tree.insert("zzzzzzzzzzzzzzzzzzzzzz" + std::to_string(i), 100'000 + i);
          const std::size_t q = i % queries.size();
          bool good =
              rowsOf(big.fuzzySearch(bigRows[queries[q].size()].text, 2)) == rowsOf(bigWant[q]);
          for (auto& h : inner) good = h.get() && good;
          return good;
        }));
      }
      bool all = true;
      for (auto& h : outer) all = h.get() && all;
      return all;
    });
    EXPECT_TRUE(ok) << workers << " worker(s)";
  }
}

}  // namespace
}  // namespace tablarium::hmt
