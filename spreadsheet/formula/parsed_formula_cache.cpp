/*
 * Keeps parsed trees by formula text, pairing a list in order of use with an index into it. A miss
 * is parsed unlocked, then stored under the mutex, and old entries are evicted from the back.
 */
#include "spreadsheet/formula/parsed_formula_cache.h"

#include "spreadsheet/formula/formula_parser.h"

namespace tablarium {

ParsedFormulaCache::ParsedFormulaCache(std::size_t maxEntries, std::size_t maxTextBytes)
    : maxEntries_(maxEntries), maxTextBytes_(maxTextBytes) {}

std::shared_ptr<const ASTNode> ParsedFormulaCache::get(std::string_view formula) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(formula); it != index_.end()) {
      // Splicing keeps list iterators valid, so index_ needs no update.
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->tree;
    }
  }
  // Parse outside the lock; two threads may parse the same text, the first insert wins.
  auto tree = std::make_shared<const ASTNode>(FormulaParser().parse(formula));
  if (maxEntries_ == 0 || formula.size() > maxTextBytes_) return tree;

  std::lock_guard lock(mutex_);
  if (const auto it = index_.find(formula); it != index_.end()) return it->second->tree;
  lru_.push_front(Entry{std::string(formula), tree});
  // The key must view the entry's own text, since the caller's formula may not outlive this call.
  index_.emplace(lru_.front().text, lru_.begin());
  textBytes_ += formula.size();
  evictBeyondLimits();
  return tree;
}

void ParsedFormulaCache::evictBeyondLimits() {
  while (!lru_.empty() && (lru_.size() > maxEntries_ || textBytes_ > maxTextBytes_)) {
    const Entry& last = lru_.back();
    textBytes_ -= last.text.size();
    // Erased before pop_back, which destroys the text this key views.
    index_.erase(last.text);
    lru_.pop_back();
  }
}

std::size_t ParsedFormulaCache::size() const {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

void ParsedFormulaCache::clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  lru_.clear();
  textBytes_ = 0;
}

}  // namespace tablarium
