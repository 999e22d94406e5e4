/*
 * Stores distances in slots that a hash map finds by pair key and a doubly linked list orders by
 * use. The list links slot numbers, not pointers, so it survives growth of the slot vector. A hit
 * moves its slot to the back; a miss measures the pair and stores it through put(). Slots freed by
 * eviction are reused before the vector grows.
 */
#include "spreadsheet/services/indexing/fuzzy/edit_distance_cache.h"

#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"

namespace tablarium::hmt {

DistanceCache::DistanceCache(std::uint64_t capacity) : capacity_(capacity) {}

std::uint8_t DistanceCache::distance(const StringPool& pool, std::uint32_t a, std::uint32_t b) {
  if (a == b) return 0;
  const std::uint64_t key = pairKey(a, b);
  if (auto it = index_.find(key); it != index_.end()) {
    Slot& s = slots_[it->second];
    s.lastUse = ++uses_;
    unlink(it->second);
    pushBack(it->second);
    return s.distance;
  }
  const std::uint8_t d = measure(pool, a, b);
  put(key, d);
  return d;
}

std::uint8_t DistanceCache::measure(const StringPool& pool, std::uint32_t a, std::uint32_t b) {
  if (a == b) return 0;
  return boundedEditDistance(pool.get(a), pool.get(b), kTreeCutoff);
}

void DistanceCache::put(std::uint64_t key, std::uint8_t distance) {
  std::uint32_t s;
  if (auto it = index_.find(key); it != index_.end()) {
    s = it->second;
    unlink(s);
  } else {
    // Room is made before the insert, so the map stays within `capacity_`. With a capacity of zero
    // it still holds one entry: the first insert finds nothing to evict, and the next one replaces
    // it.
    if (!index_.empty() && index_.size() >= capacity_) {
      const std::uint32_t victim = head_;
      unlink(victim);
      index_.erase(slots_[victim].key);
      freeSlots_.push_back(victim);
    }
    if (!freeSlots_.empty()) {
      s = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      s = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    index_.emplace(key, s);
  }
  slots_[s].key = key;
  slots_[s].distance = distance;
  slots_[s].lastUse = ++uses_;
  pushBack(s);
}

void DistanceCache::clear() {
  index_.clear();
  slots_.clear();
  freeSlots_.clear();
  head_ = tail_ = kNil;
  uses_ = 0;
}

// `s` must be in the list: for an unlinked slot both ends would be set to kNil and the list lost.
void DistanceCache::unlink(std::uint32_t s) {
  Slot& x = slots_[s];
  (x.prev == kNil ? head_ : slots_[x.prev].next) = x.next;
  (x.next == kNil ? tail_ : slots_[x.next].prev) = x.prev;
  x.prev = x.next = kNil;
}

void DistanceCache::pushBack(std::uint32_t s) {
  slots_[s].prev = tail_;
  slots_[s].next = kNil;
  (tail_ == kNil ? head_ : slots_[tail_].next) = s;
  tail_ = s;
}

}  // namespace tablarium::hmt
