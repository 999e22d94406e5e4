// Typo-tolerant search over one or more text columns. Make the inputs with gen_words.py:
//   python3 ../shared/tools/gen_words.py --count 1000000 -o words.txt --queries 200 -q wq.txt
//   python3 ../shared/tools/gen_words.py --from ../shared/tools/data/cities.txt --queries 200
//       -q cq.txt
// then run
//   fuzzy_bench words words.txt wq.txt cities ../shared/tools/data/cities.txt cq.txt
// Per column and k = 1, 2 it prints
//   column=C entries=N k=K build_s=B median_ms=M p99_ms=P scan_ms=S found_source=F
// build_s: storing the texts and building the index; median_ms, p99_ms: fuzzySearch per query
// on the shared task pool; scan_ms: the median, over the first 20 queries, of a plain
// single-threaded loop of the pair distance over the same texts, measured in the same run (the
// baseline); found_source: share of queries whose result holds the text the typo was made from.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/unicode.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace {

using namespace tablarium::hmt;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void runColumn(const std::string& name, const std::string& columnPath,
               const std::string& queryPath) {
  const std::vector<std::string> texts = readLines(columnPath);
  struct Query {
    std::string text, source;
  };
  std::vector<Query> queries;
  for (const std::string& line : readLines(queryPath)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) queries.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }

  const auto t0 = Clock::now();
  HMTIndex index;
  std::vector<Entry> entries;
  entries.reserve(texts.size());
  for (std::size_t row = 0; row < texts.size(); ++row)
    entries.push_back({index.stringPool().add(texts[row]), row});
  index.build(entries);
  const double buildS = msSince(t0) / 1000.0;

  std::vector<std::string> nfc;  // what the plain loop compares, as the index stores it
  nfc.reserve(texts.size());
  for (const std::string& t : texts) nfc.push_back(tablarium::platform::toNfc(t));

  for (std::uint8_t k : {std::uint8_t{1}, std::uint8_t{2}}) {
    for (std::size_t i = 0; i < std::min<std::size_t>(5, queries.size()); ++i)
      (void)index.fuzzySearch(queries[i].text, k);  // warm the pool and the caches
    std::vector<double> times;
    std::size_t found = 0;
    for (const Query& q : queries) {
      const auto t = Clock::now();
      const std::vector<SearchResult> hits = index.fuzzySearch(q.text, k);
      times.push_back(msSince(t));
      found += std::any_of(hits.begin(), hits.end(),
                           [&](const SearchResult& h) { return texts[h.externalId] == q.source; });
    }
    std::vector<double> scans;
    for (std::size_t i = 0; i < std::min<std::size_t>(20, queries.size()); ++i) {
      const std::string query = tablarium::platform::toNfc(queries[i].text);
      const auto t = Clock::now();
      std::size_t hits = 0;
      for (const std::string& s : nfc) hits += boundedEditDistance(s, query, k) <= k;
      scans.push_back(msSince(t));
      if (hits == std::size_t(-1)) std::puts("");  // keeps the loop from being dropped
    }
    std::printf(
        "column=%s entries=%zu k=%u build_s=%.2f median_ms=%.3f p99_ms=%.3f scan_ms=%.1f "
        "found_source=%.3f\n",
        name.c_str(), texts.size(), unsigned{k}, buildS, percentile(times, 0.5),
        percentile(times, 0.99), percentile(scans, 0.5),
        queries.empty() ? 0.0 : static_cast<double>(found) / static_cast<double>(queries.size()));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tablarium::platform::setLogEnabled(false);
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: %s NAME COLUMN_FILE QUERY_FILE [NAME COLUMN_FILE QUERY_FILE]...\n",
                 argv[0]);
    return 2;
  }
  try {
    for (int i = 1; i + 2 < argc; i += 3) runColumn(argv[i], argv[i + 1], argv[i + 2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzzy_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
