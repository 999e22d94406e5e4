#pragma once
// Fills a fuzzy index's string pool from a column so that equal texts share one identifier:
// columns repeat their values (country, category, status), and a leaf then keeps and measures
// each distinct text once. Texts are compared as they stand in the column, before NFC, so a
// repeated text is neither normalised nor copied again; two spellings with one NFC form simply
// get two identifiers.
//
// `TextAt` maps a position of the column to its text; the texts must stay valid and unchanged
// while the adder lives. The look-up table holds 12 bytes per slot and lives only as long as the
// adder.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/services/indexing/fuzzy/string_pool.h"

namespace tablarium::hmt {

template <class TextAt>
class DistinctTextAdder {
 public:
  DistinctTextAdder(StringPool& pool, TextAt textAt) : pool_(pool), textAt_(std::move(textAt)) {}

  // The identifier of the text at `position`, added to the pool on its first sight.
  std::uint32_t add(std::size_t position) {
    const std::string_view text = textAt_(position);
    if (position >= kNoId) return pool_.add(text);  // beyond what a slot names
    const auto tag = static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = tag & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.id == kNoId) {
        slot = {static_cast<std::uint32_t>(position), pool_.add(text), tag};
        ++used_;
        return slot.id;
      }
      if (slot.tag == tag && textAt_(slot.position) == text) return slot.id;
    }
  }

 private:
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t id = kNoId;
    std::uint32_t tag = 0;
  };

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& o : old) {
      if (o.id == kNoId) continue;
      std::size_t s = o.tag & mask;
      while (slots_[s].id != kNoId) s = (s + 1) & mask;
      slots_[s] = o;
    }
  }

  StringPool& pool_;
  TextAt textAt_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace tablarium::hmt
