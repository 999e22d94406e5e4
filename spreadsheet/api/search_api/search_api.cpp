/*
 * Finds and replaces text in the cells of a cell source. Text searches run through find, which
 * builds one Matcher, tests the cells in walk order and keeps the hits as a short-lived cache; the
 * stepping methods and the text replacements take their hits from it. Searches by criteria, type,
 * error, emptiness, duplicates and formula pattern bypass that cache and visit the range through
 * walkRange. A replacement gathers its hits first, then writes the cells, and empties the cache
 * afterwards because the stored hits no longer match the cells.
 */
#include "spreadsheet/api/search_api/search_api.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/core/text_replace.h"
#include "spreadsheet/data_types/text_pattern.h"

namespace tablarium::api::search_api {

namespace {

// Turns the pattern's own compile error into an exception, so callers only ever hold a pattern
// that compiled.
TextPattern compilePattern(const std::string& pattern, bool ignoreCase) {
  TextPattern compiled(pattern, ignoreCase);
  if (!compiled.valid()) {
    throw std::invalid_argument("Invalid regular expression: " + compiled.error());
  }
  return compiled;
}

// Where a match lies in the searched text; find copies it into matchStart and matchLength.
struct Span {
  std::size_t start = 0;
  std::size_t length = 0;
};

}  // namespace

// The text test of one find: the query, its case rule and, with useRegex, the compiled pattern.
struct SearchAPI::Matcher {
  // Keeps references to the query and the options, so both must outlive the matcher; find meets
  // this by using its own parameters. A bad pattern throws here, before any cell is read.
  Matcher(const std::string& q, const SearchOptions& o) : query(q), options(o) {
    // TextPattern asks whether to ignore case while the options say whether to respect it, hence
    // the negation.
    if (options.useRegex) pattern.emplace(compilePattern(query, !options.caseSensitive));
    // Folded once here rather than for each cell; the whole-cell comparison is what reads it.
    if (!options.caseSensitive) foldedQuery = foldCase(query);
  }

  // Reports the first match in the text, or nothing. The tests rank regex, then whole cell, then
  // substring, so with useRegex set wholeCell has no effect here and a full match needs anchors in
  // the pattern.
  std::optional<Span> match(const std::string& text) {
    if (pattern) {
      const auto m = pattern->find(text);
      if (!m) return std::nullopt;
      return Span{m->start, m->length};
    }
    if (options.wholeCell) {
      const bool equal =
          options.caseSensitive ? text == query : foldedEquals(text, foldedQuery, scratch);
      if (!equal) return std::nullopt;
      return Span{0, query.size()};
    }
    const auto span = findFirstOccurrence(text, query, options.caseSensitive);
    if (!span) return std::nullopt;
    return Span{span->offset, span->length};
  }

  const std::string& query;
  const SearchOptions& options;
  std::optional<TextPattern> pattern;
  std::string foldedQuery;
  // Lent to foldedEquals on each whole-cell test that ignores case, which is why match is not
  // const.
  std::string scratch;
};

// Swaps the default-built range for the default area and passes others through. Find and walkRange
// both call it, so that a range means the same area in either.
CellRange SearchAPI::effectiveRange(const CellRange& range) {
  if (range == CellRange()) {
    return CellRange(CellAddress(0, 0), CellAddress(kDefaultLastRow, kDefaultLastColumn));
  }
  return range;
}

// Compares the leading axis first and the other only on a tie. For row 0, column 5 against row 1,
// column 0 the result is -1 by rows (0 < 1) but 1 by columns (5 > 0). It must agree with the loops
// in find, since findNext and findPrevious rely on the hits being sorted this way.
int SearchAPI::compareOrder(const CellAddress& a, const CellAddress& b, bool byRows) {
  const std::int32_t a1 = byRows ? a.row.asInt() : a.col.asInt();
  const std::int32_t b1 = byRows ? b.row.asInt() : b.col.asInt();
  if (a1 != b1) return a1 < b1 ? -1 : 1;
  const std::int32_t a2 = byRows ? a.col.asInt() : a.row.asInt();
  const std::int32_t b2 = byRows ? b.col.asInt() : b.row.asInt();
  if (a2 != b2) return a2 < b2 ? -1 : 1;
  return 0;
}

template <class Visit>
void SearchAPI::walkRange(const CellRange& range, Visit&& visit) {
  const CellRange r = effectiveRange(range);
  // The 64-bit counters let the loop step past an end at the largest 32-bit index without
  // overflowing; the same holds for the loops in find.
  for (std::int64_t row = r.start.row.asInt(); row <= r.end.row.asInt(); ++row) {
    for (std::int64_t col = r.start.col.asInt(); col <= r.end.col.asInt(); ++col) {
      visit(cellSource_.getCellState(CellAddress(row, col)));
    }
  }
}

// Collects the hits in walk order, at most two per cell: its value, then its formula. Each holds
// only the first match in that text. An answer from the cache returns early and leaves the
// statistics and lastResults_ untouched.
std::vector<SearchResult> SearchAPI::find(const std::string& query, const SearchOptions& options) {
  const platform::MonotonicTime started = platform::monotonicNow();
  // cachedAt_ comes first because an empty cache also has an empty cachedQuery_ and default
  // options, which a find for an empty query would otherwise take for a hit.
  if (cachedAt_ && query == cachedQuery_ && options.sameSearchAs(cachedOptions_) &&
      started - *cachedAt_ < kCacheLifetime) {
    return cachedResults_;
  }
  // A fresh find clears every counter, those of earlier replacements and error searches included.
  // This precedes compiling the pattern, so a pattern that throws leaves zeroed statistics but the
  // old cache and lastResults_.
  stats_ = SearchStats{};
  Matcher matcher(query, options);
  const CellRange range = effectiveRange(options.range);
  std::vector<SearchResult> results;
  auto searchCell = [&](const CellAddress& address) {
    ++stats_.cellsSearched;
    const CellState state = cellSource_.getCellState(address);
    // Tests one text of the cell and records it on a match. The match runs before the text is
    // moved into the result, so the span refers to searchedText.
    auto hit = [&](std::string text, bool inFormula) {
      const auto span = matcher.match(text);
      if (!span) return;
      SearchResult r;
      r.address = address;
      r.value = state.value;
      r.formula = state.formula;
      r.searchedText = std::move(text);
      r.matchStart = span->start;
      r.matchLength = span->length;
      r.inFormula = inFormula;
      results.push_back(std::move(r));
    };
    // The two tests are independent: with both options on, a cell matching in value and formula
    // gives two results with the same address.
    if (options.searchValues && !state.value.isEmpty()) hit(state.value.toString(), false);
    if (options.searchFormulas && !state.formula.empty()) hit(state.formula, true);
  };
  const std::int64_t r0 = range.start.row.asInt(), r1 = range.end.row.asInt();
  const std::int64_t c0 = range.start.col.asInt(), c1 = range.end.col.asInt();
  if (options.searchByRows) {
    for (std::int64_t r = r0; r <= r1; ++r)
      for (std::int64_t c = c0; c <= c1; ++c) searchCell(CellAddress(r, c));
  } else {
    for (std::int64_t c = c0; c <= c1; ++c)
      for (std::int64_t r = r0; r <= r1; ++r) searchCell(CellAddress(r, c));
  }
  const platform::MonotonicTime finished = platform::monotonicNow();
  // Whole milliseconds, rounded down: a find of 1.9 ms is recorded as 1.
  stats_.lastSearchMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(finished - started).count());
  stats_.resultsFound = results.size();
  lastResults_ = results;
  cachedQuery_ = query;
  cachedOptions_ = options;
  cachedResults_ = results;
  // Age counts from the end of the find, so a slow search still gets its full cache lifetime.
  cachedAt_ = finished;
  return results;
}

// Returns the first hit strictly after current, which need not be a hit itself. With hits in B1
// and B3, B1 leads to B3, and B3 wraps to B1. If the current cell holds the only hit, wrapping
// returns that same cell.
std::optional<SearchResult> SearchAPI::findNext(const std::string& query,
                                                const CellAddress& current,
                                                const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  for (const SearchResult& r : results) {
    if (compareOrder(r.address, current, options.searchByRows) > 0) return r;
  }
  if (options.wrapAround && !results.empty()) return results.front();
  return std::nullopt;
}

// Mirrors findNext by scanning from the back. For a cell with both hits it therefore returns the
// formula hit, where findNext returns the value hit.
std::optional<SearchResult> SearchAPI::findPrevious(const std::string& query,
                                                    const CellAddress& current,
                                                    const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  for (auto it = results.rbegin(); it != results.rend(); ++it) {
    if (compareOrder(it->address, current, options.searchByRows) < 0) return *it;
  }
  if (options.wrapAround && !results.empty()) return results.back();
  return std::nullopt;
}

// First means first in walk order, so searchByRows can change the answer.
std::optional<SearchResult> SearchAPI::findFirst(const std::string& query,
                                                 const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  if (results.empty()) return std::nullopt;
  return results.front();
}

std::optional<SearchResult> SearchAPI::findLast(const std::string& query,
                                                const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  if (results.empty()) return std::nullopt;
  return results.back();
}

namespace {
// Fills only address and value; formula, searchedText and the match fields keep their defaults,
// even for a cell that has a formula.
SearchResult resultOf(const CellState& state) {
  SearchResult r;
  r.address = state.address;
  r.value = state.value;
  return r;
}
}  // namespace

std::vector<SearchResult> SearchAPI::findByCriteria(const SearchCriteria& criteria,
                                                    const CellRange& range) {
  // Rejects a bad kind before any cell is read.
  criteria.checkKind();
  std::vector<SearchResult> results;
  walkRange(range, [&](const CellState& state) {
    // Blank cells are tested as well. They count as 0 in the ordered kinds, so "less than 5" also
    // returns the empty cells of the range.
    if (criteria.matches(state.value)) results.push_back(resultOf(state));
  });
  stats_.resultsFound = results.size();
  return results;
}

// Searches formulas over the default area, always case-sensitively, and records its count in
// regexMatches, leaving resultsFound alone.
std::vector<SearchResult> SearchAPI::findFormulasByRegex(const std::string& pattern,
                                                         bool wholeMatch) {
  // A group keeps the anchors around every alternative of the pattern.
  const TextPattern compiled =
      compilePattern(wholeMatch ? "^(?:" + pattern + ")$" : pattern, false);
  std::vector<SearchResult> results;
  walkRange(CellRange(), [&](const CellState& state) {
    if (state.formula.empty()) return;
    const auto m = compiled.find(state.formula);
    if (!m) return;
    SearchResult r = resultOf(state);
    r.formula = state.formula;
    r.searchedText = state.formula;
    r.matchStart = m->start;
    r.matchLength = m->length;
    r.inFormula = true;
    results.push_back(std::move(r));
  });
  stats_.regexMatches = results.size();
  return results;
}

std::vector<SearchResult> SearchAPI::findByType(CellType type, const CellRange& range) {
  std::vector<SearchResult> results;
  walkRange(range, [&](const CellState& state) {
    if (state.type == type) results.push_back(resultOf(state));
  });
  return results;
}

// Counts error values and also texts that look like one: "#REF!" starts with # and ends with !, so
// it is reported even when stored as plain text.
std::vector<SearchResult> SearchAPI::findErrors(const CellRange& range) {
  std::vector<SearchResult> results;
  walkRange(range, [&](const CellState& state) {
    const std::string text = state.value.toString();
    // The size test runs first because front and back must not be called on an empty string.
    const bool marked = text.size() >= 2 && text.front() == '#' && text.back() == '!';
    if (state.value.isError() || marked) results.push_back(resultOf(state));
  });
  stats_.errorsFound = results.size();
  return results;
}

// A cell whose formula yields an empty value is not empty here; findNonEmpty uses the exact
// negation, so the two split a range between them.
std::vector<SearchResult> SearchAPI::findEmpty(const CellRange& range) {
  std::vector<SearchResult> results;
  walkRange(range, [&](const CellState& state) {
    if (state.value.isEmpty() && state.formula.empty()) results.push_back(resultOf(state));
  });
  return results;
}

std::vector<SearchResult> SearchAPI::findNonEmpty(const CellRange& range) {
  std::vector<SearchResult> results;
  walkRange(range, [&](const CellState& state) {
    if (!(state.value.isEmpty() && state.formula.empty())) results.push_back(resultOf(state));
  });
  return results;
}

// Groups cells by display text and returns the groups of two or more, one after another. Values x,
// y, x, z, y give the groups x x, y y and z, and the result x, x, y, y. Values of different types
// fall together when they display alike.
std::vector<SearchResult> SearchAPI::findDuplicates(const CellRange& range, bool ignoreCase) {
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<std::vector<SearchResult>> groups;  // in order of first appearance
  walkRange(range, [&](const CellState& state) {
    if (state.value.isEmpty()) return;
    std::string key = state.value.toString();
    if (ignoreCase) key = foldCase(key);
    // groups.size() is the index the new group will get, so it must be appended right after a
    // successful insert. Indexes stay valid when groups grows, which pointers into it would not.
    const auto [it, added] = groupOf.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(resultOf(state));
  });
  std::vector<SearchResult> results;
  for (std::vector<SearchResult>& group : groups) {
    if (group.size() < 2) continue;
    for (SearchResult& r : group) results.push_back(std::move(r));
  }
  return results;
}

// Replaces every match in the text, not just the one a result marks. With a pattern, the
// replacement goes in literally. Replacing x* with - in "ab" finds empty matches at 0, 1 and 2 and
// gives "-a-b-".
std::string SearchAPI::replaceText(const std::string& text, const std::string& query,
                                   const std::string& replacement, const SearchOptions& options,
                                   const TextPattern* pattern) const {
  if (pattern) {
    std::string out;
    std::size_t copied = 0;  // text before this is in out
    std::size_t from = 0;
    while (const auto m = pattern->find(text, from)) {
      out.append(text, copied, m->start - copied);
      out += replacement;
      copied = m->start + m->length;
      from = copied;
      if (m->length == 0) {
        // After an empty match the next search starts one character on.
        if (m->start >= text.size()) break;
        std::size_t next = m->start;
        platform::utf8Next(text, next);
        from = next;
      }
    }
    out.append(text, copied, std::string::npos);
    return out;
  }
  // A whole-cell hit covers the entire text, so nothing of the old text remains.
  if (options.wholeCell) return replacement;
  return replaceAllOccurrences(text, query, replacement, options.caseSensitive);
}

void SearchAPI::replaceInResult(const SearchResult& result, const std::string& query,
                                const std::string& replacement, const SearchOptions& options,
                                const TextPattern* pattern) {
  // Reads the cell afresh instead of using the result's copy: when a cell has two hits, the second
  // replacement works on what the first left. A formula hit whose formula is gone by then falls
  // through to the value.
  const CellState state = cellSource_.getCellState(result.address);
  if (result.inFormula && !state.formula.empty()) {
    cellSource_.setCellFormula(result.address,
                               replaceText(state.formula, query, replacement, options, pattern));
    return;
  }
  const std::string text =
      replaceText(state.value.toString(), query, replacement, options, pattern);
  cellSource_.setCellValue(result.address, CellValue(std::string_view(text)));
}

// Resetting cachedAt_ is what disables the cache. lastResults_ stays, so it still shows the hits
// from before a replacement.
void SearchAPI::emptyCache() {
  cachedQuery_.clear();
  cachedOptions_ = SearchOptions{};
  cachedResults_.clear();
  cachedAt_.reset();
}

// Returns the number of hits, not of occurrences: "aa" with a replaced counts 1, while a cell hit
// in both value and formula counts 2.
std::uint64_t SearchAPI::replaceAll(const std::string& query, const std::string& replacement,
                                    const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  std::optional<TextPattern> pattern;
  // Compiled again because the matcher's pattern ended with find.
  if (options.useRegex) pattern.emplace(compilePattern(query, !options.caseSensitive));
  for (const SearchResult& r : results) {
    replaceInResult(r, query, replacement, options, pattern ? &*pattern : nullptr);
  }
  stats_.replacementsMade = results.size();
  emptyCache();
  return results.size();
}

// Returns true only when a cell was written. The step follows findNext, so wrapAround applies.
bool SearchAPI::replaceNext(const std::string& query, const std::string& replacement,
                            const CellAddress& current, const SearchOptions& options) {
  const std::optional<SearchResult> next = findNext(query, current, options);
  if (!next) return false;
  // The hit may come from the cache, and the cell may have been emptied since.
  if (cellSource_.getCell(next->address).isEmpty()) return false;
  // The replacement becomes the cell's whole value here, whereas replaceInResult edits within the
  // text.
  cellSource_.setCellValue(next->address, CellValue(std::string_view(replacement)));
  emptyCache();
  return true;
}

// Works like replaceAll but asks accept about each hit first. The predicate sees the hit as find
// recorded it, even if an earlier hit in the same cell has already been replaced.
std::uint64_t SearchAPI::replaceWhere(const std::string& query, const std::string& replacement,
                                      const Predicate& accept, const SearchOptions& options) {
  const std::vector<SearchResult> results = find(query, options);
  std::optional<TextPattern> pattern;
  if (options.useRegex) pattern.emplace(compilePattern(query, !options.caseSensitive));
  std::uint64_t replaced = 0;
  for (const SearchResult& r : results) {
    if (!accept(r)) continue;
    replaceInResult(r, query, replacement, options, pattern ? &*pattern : nullptr);
    ++replaced;
    ++stats_.replacementsMade;
  }
  emptyCache();
  return replaced;
}

// Writes newValue as it is, without converting it to text. The hits don't come from the find
// cache, but the writes make that cache stale, so it is emptied too.
std::uint64_t SearchAPI::replaceByCriteria(const SearchCriteria& criteria,
                                           const CellValue& newValue, const CellRange& range) {
  const std::vector<SearchResult> results = findByCriteria(criteria, range);
  for (const SearchResult& r : results) cellSource_.setCellValue(r.address, newValue);
  stats_.replacementsMade = results.size();
  emptyCache();
  return results.size();
}

// Replaces the previous highlights and keeps addresses only; a cell with two hits is listed twice.
void SearchAPI::highlightResults(const std::vector<SearchResult>& results) {
  highlighted_.clear();
  for (const SearchResult& r : results) highlighted_.push_back(r.address);
}

}  // namespace tablarium::api::search_api
