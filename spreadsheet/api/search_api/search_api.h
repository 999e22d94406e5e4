/*
 * Declares the search interface and the class that implements it over a cell source. Find feeds
 * the stepping methods and the text replacements, while the other searches read the cells on each
 * call. One object carries the cache, the last hits, the highlights and the statistics from call
 * to call, with no locking, so calls on the same object must not overlap.
 */
#pragma once
// Find and replace over the cells of a cell API: finds with options and a five-second result
// cache, stepping through the hits, finds by criteria, type, error, emptiness and duplicates,
// four ways of replacing, highlights and statistics.
//
// Regular expressions run on the engine's own pattern matcher (linear in the text, no
// recursion), so a long cell cannot stall or overflow a find. A pattern that does not compile
// throws std::invalid_argument.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/api/search_api/search_api_records.h"
#include "spreadsheet/core/i_cell_api.h"

namespace tablarium {
// A forward declaration is enough because only pointers to the type appear below.
class TextPattern;
}

namespace tablarium::api::search_api {

// The contract callers can depend on without knowing SearchAPI; highlighted and lastResults are
// available on the concrete class alone.
class ISearchAPI {
 public:
  using Predicate = std::function<bool(const SearchResult&)>;

  // Virtual, so that deleting through the interface also destroys the implementation's lists and
  // cache.
  virtual ~ISearchAPI() = default;
  // Hits come in walk order, set by searchByRows. A cell can appear twice, once for its value and
  // once for its formula.
  virtual std::vector<SearchResult> find(const std::string& query,
                                         const SearchOptions& options) = 0;
  // Moves strictly past current in walk order, then wraps to the first hit if wrapAround is set;
  // empty when nothing is left.
  virtual std::optional<SearchResult> findNext(const std::string& query, const CellAddress& current,
                                               const SearchOptions& options) = 0;
  virtual std::optional<SearchResult> findPrevious(const std::string& query,
                                                   const CellAddress& current,
                                                   const SearchOptions& options) = 0;
  virtual std::optional<SearchResult> findFirst(const std::string& query,
                                                const SearchOptions& options) = 0;
  virtual std::optional<SearchResult> findLast(const std::string& query,
                                               const SearchOptions& options) = 0;
  // Throws std::invalid_argument for an unknown kind. A range of A1:A1 means the default area, as
  // in the other methods that take a range.
  virtual std::vector<SearchResult> findByCriteria(const SearchCriteria& criteria,
                                                   const CellRange& range) = 0;
  // Takes no range: it covers the default area. With wholeMatch the pattern must match the formula
  // from start to end.
  virtual std::vector<SearchResult> findFormulasByRegex(const std::string& pattern,
                                                        bool wholeMatch) = 0;
  virtual std::vector<SearchResult> findByType(CellType type, const CellRange& range) = 0;
  virtual std::vector<SearchResult> findErrors(const CellRange& range) = 0;
  virtual std::vector<SearchResult> findEmpty(const CellRange& range) = 0;
  virtual std::vector<SearchResult> findNonEmpty(const CellRange& range) = 0;
  // Results are grouped by equal text, with groups in order of first appearance, so they are not
  // in plain walk order.
  virtual std::vector<SearchResult> findDuplicates(const CellRange& range, bool ignoreCase) = 0;
  // Returns the number of hits handled, which can exceed the number of cells.
  virtual std::uint64_t replaceAll(const std::string& query, const std::string& replacement,
                                   const SearchOptions& options) = 0;
  // False means nothing was written: either there was no hit or the cell found was empty.
  virtual bool replaceNext(const std::string& query, const std::string& replacement,
                           const CellAddress& current, const SearchOptions& options) = 0;
  // Returns how many hits the predicate accepted. It is called once for each hit, so it must hold
  // a callable when there are hits.
  virtual std::uint64_t replaceWhere(const std::string& query, const std::string& replacement,
                                     const Predicate& accept, const SearchOptions& options) = 0;
  virtual std::uint64_t replaceByCriteria(const SearchCriteria& criteria, const CellValue& newValue,
                                          const CellRange& range) = 0;
  virtual void highlightResults(const std::vector<SearchResult>& results) = 0;
  virtual void clearHighlights() = 0;
  // Returns a copy, which later searches do not change.
  virtual SearchStats getStats() const = 0;
  virtual void resetStats() = 0;
};

// Implements the interface on one cell source. Its replace methods empty the cache after writing,
// and a new method that writes cells must do the same, or find may return hits from before the
// write.
class SearchAPI : public ISearchAPI {
 public:
  // A find with the same query and options within this time is answered from the cache.
  static constexpr std::chrono::seconds kCacheLifetime{5};
  // What a range of A1:A1 stands for: rows 0 to 1000, columns 0 to 100.
  static constexpr std::int32_t kDefaultLastRow = 1000;
  // Both limits are inclusive, so the default area is 1001 rows by 101 columns, or 101,101 cells,
  // each read one by one.
  static constexpr std::int32_t kDefaultLastColumn = 100;

  // Keeps a reference and does not own the source, which must outlive this object.
  explicit SearchAPI(ICellAPI& cellSource) : cellSource_(cellSource) {}

  std::vector<SearchResult> find(const std::string& query, const SearchOptions& options) override;
  std::optional<SearchResult> findNext(const std::string& query, const CellAddress& current,
                                       const SearchOptions& options) override;
  std::optional<SearchResult> findPrevious(const std::string& query, const CellAddress& current,
                                           const SearchOptions& options) override;
  std::optional<SearchResult> findFirst(const std::string& query,
                                        const SearchOptions& options) override;
  std::optional<SearchResult> findLast(const std::string& query,
                                       const SearchOptions& options) override;
  std::vector<SearchResult> findByCriteria(const SearchCriteria& criteria,
                                           const CellRange& range) override;
  std::vector<SearchResult> findFormulasByRegex(const std::string& pattern,
                                                bool wholeMatch) override;
  std::vector<SearchResult> findByType(CellType type, const CellRange& range) override;
  std::vector<SearchResult> findErrors(const CellRange& range) override;
  std::vector<SearchResult> findEmpty(const CellRange& range) override;
  std::vector<SearchResult> findNonEmpty(const CellRange& range) override;
  std::vector<SearchResult> findDuplicates(const CellRange& range, bool ignoreCase) override;
  std::uint64_t replaceAll(const std::string& query, const std::string& replacement,
                           const SearchOptions& options) override;
  bool replaceNext(const std::string& query, const std::string& replacement,
                   const CellAddress& current, const SearchOptions& options) override;
  std::uint64_t replaceWhere(const std::string& query, const std::string& replacement,
                             const Predicate& accept, const SearchOptions& options) override;
  std::uint64_t replaceByCriteria(const SearchCriteria& criteria, const CellValue& newValue,
                                  const CellRange& range) override;
  void highlightResults(const std::vector<SearchResult>& results) override;
  void clearHighlights() override { highlighted_.clear(); }
  SearchStats getStats() const override { return stats_; }
  // Leaves the cache alone: a repeated find answered from it returns hits while the counters stay
  // at zero.
  void resetStats() override { stats_ = SearchStats{}; }

  // Refers to the live list, which the next highlightResults or clearHighlights changes.
  const std::vector<CellAddress>& highlighted() const noexcept { return highlighted_; }
  // The hits of the last find that actually read the cells. Only find updates it, so the other
  // searches and the replacements leave it as it was.
  const std::vector<SearchResult>& lastResults() const noexcept { return lastResults_; }

  static CellRange effectiveRange(const CellRange& range);
  // Walk order: row-major, or column-major when byRows is false. Negative when a comes first.
  static int compareOrder(const CellAddress& a, const CellAddress& b, bool byRows);

 private:
  // Defined in the source file, which keeps the pattern type's full definition out of this header.
  struct Matcher;

  // Every cell of the range, row-major, with its state.
  template <class Visit>
  void walkRange(const CellRange& range, Visit&& visit);
  // A null pattern selects the plain text rules; otherwise the pattern decides and wholeCell is
  // ignored.
  std::string replaceText(const std::string& text, const std::string& query,
                          const std::string& replacement, const SearchOptions& options,
                          const TextPattern* pattern) const;
  // The pattern must be compiled from the same query and case rule as the find that gave the
  // result.
  void replaceInResult(const SearchResult& result, const std::string& query,
                       const std::string& replacement, const SearchOptions& options,
                       const TextPattern* pattern);
  void emptyCache();

  ICellAPI& cellSource_;
  // Shared by all searches. A find that reads the cells resets it whole, while the other methods
  // overwrite or raise just their own counters.
  SearchStats stats_;
  std::vector<SearchResult> lastResults_;
  std::vector<CellAddress> highlighted_;
  // This and the next three fields form one cache entry, written together at the end of find and
  // cleared together by emptyCache.
  std::string cachedQuery_;
  // Compared through sameSearchAs, so a new option that affects the hits must be added there too.
  SearchOptions cachedOptions_;
  std::vector<SearchResult> cachedResults_;
  // Unset means that nothing is cached, whatever the other three fields hold.
  std::optional<platform::MonotonicTime> cachedAt_;
};

}  // namespace tablarium::api::search_api
