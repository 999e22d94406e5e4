#pragma once
// Parsed trees of formula texts, kept so that a formula read again and again is parsed once.
// Least recently used entries are dropped beyond a count and a total text size, so the cache
// stays bounded however many distinct formulas a sheet holds.
//
// Thread-safe: lookups take an internal mutex. Trees are immutable and handed out as shared
// pointers, so a tree stays valid for its holder after the cache drops it.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "spreadsheet/formula/ast_node.h"

namespace tablarium {

class ParsedFormulaCache {
 public:
  static constexpr std::size_t kDefaultMaxEntries = 4096;
  static constexpr std::size_t kDefaultMaxTextBytes = std::size_t{4} << 20;

  explicit ParsedFormulaCache(std::size_t maxEntries = kDefaultMaxEntries,
                              std::size_t maxTextBytes = kDefaultMaxTextBytes);

  // The tree of the formula (FormulaParser::parse), parsed on first use. A failure in the first
  // token is thrown as the parser throws it and nothing is kept.
  std::shared_ptr<const ASTNode> get(std::string_view formula);

  std::size_t size() const;
  void clear();

 private:
  struct Entry {
    std::string text;
    std::shared_ptr<const ASTNode> tree;
  };
  using List = std::list<Entry>;

  void evictBeyondLimits();

  const std::size_t maxEntries_;
  const std::size_t maxTextBytes_;
  mutable std::mutex mutex_;
  List lru_;                                                    // most recently used first
  std::unordered_map<std::string_view, List::iterator> index_;  // keys view into lru_ texts
  std::size_t textBytes_ = 0;
};

}  // namespace tablarium
