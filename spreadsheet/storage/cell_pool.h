#pragma once
// Interned styles and formula texts and stored cell metadata, named by small ids so that a
// stored cell carries three 32-bit numbers instead of the records themselves. Registries only
// grow: an id keeps naming the same record for the life of the pool.
//
// Ownership and threads: the sparse store owns its one pool (SparseStorage::getCellPool) and the
// sheet reaches it through the store; a reference or a record returned by a get stays valid
// while the pool lives, since nothing is ever removed. No locks: const calls may run on several
// threads at once while nobody interns, writes need the store owner's exclusive hold.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

struct OptimizedCell {
  CellValue value;
  std::uint32_t styleId = 0;     // 0: the default style
  std::uint32_t metadataId = 0;  // 0: the default metadata
  std::uint32_t formulaId = 0;   // 0: no formula

  bool hasFormula() const noexcept { return formulaId != 0; }
  // Style and metadata ids are not looked at.
  bool isEmpty() const noexcept { return value.isEmpty() && formulaId == 0; }
  friend bool operator==(const OptimizedCell&, const OptimizedCell&) = default;
};

class StyleRegistry {
 public:
  struct Stats {
    std::uint64_t count;
    std::uint64_t bytes;  // nominal: count * 720
  };

  StyleRegistry();
  // The id of an equal registered style, else a new id (the default style is always 0).
  std::uint32_t intern(const CellStyle& style);
  // The default style for an id beyond the registry.
  const CellStyle& get(std::uint32_t id) const noexcept;
  // Styles are never dropped (ids must stay valid), so there is nothing to reclaim.
  std::uint32_t compact() noexcept { return 0; }
  Stats stats() const noexcept { return {styles_.size(), styles_.size() * 720u}; }
  std::uint64_t size() const noexcept { return styles_.size(); }

 private:
  std::vector<CellStyle> styles_;
  std::unordered_map<CellStyle, std::uint32_t> styleIds_;
  CellStyle defaultStyle_;
};

class MetadataPool {
 public:
  // Appends the record; ids are 1-based.
  std::uint32_t add(const CellMetadata& metadata);
  // Present for 1 <= id <= number of entries.
  std::optional<CellMetadata> get(std::uint32_t id) const;
  // Resets the entry to the default record; the id stays allocated.
  void clear(std::uint32_t id);
  std::uint64_t size() const noexcept { return entries_.size(); }

 private:
  std::vector<CellMetadata> entries_;
  std::uint32_t nextId_ = 1;
};

class FormulaRegistry {
 public:
  // The id of an equal text, else the next 1-based id. The empty text gets an id too.
  std::uint32_t intern(std::string_view text);
  // Empty for 0 or an unknown id.
  std::string_view get(std::uint32_t id) const noexcept;
  std::uint64_t size() const noexcept { return texts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> textIds_;
  std::uint32_t nextId_ = 1;
};

class CellPoolManager {
 public:
  struct MemoryEstimate {
    std::uint64_t cells;
    std::uint64_t uniqueStyles;     // n / 10
    std::uint64_t uniqueFormulas;   // n / 100
    std::uint64_t metadataRecords;  // n / 20
    std::uint64_t pooledBytes;      // n * 104
    std::uint64_t plainBytes;       // n * 240
  };

  StyleRegistry& getStyleRegistry() noexcept { return styles_; }
  const StyleRegistry& getStyleRegistry() const noexcept { return styles_; }
  MetadataPool& getMetadataPool() noexcept { return metadata_; }
  const MetadataPool& getMetadataPool() const noexcept { return metadata_; }
  FormulaRegistry& getFormulaRegistry() noexcept { return formulas_; }
  const FormulaRegistry& getFormulaRegistry() const noexcept { return formulas_; }

  CellStyle getStyle(std::uint32_t id) const { return styles_.get(id); }
  std::string getFormula(std::uint32_t id) const { return std::string(formulas_.get(id)); }
  // The default record when the id names none.
  CellMetadata getMetadata(std::uint32_t id) const;
  std::uint64_t getStyleCount() const noexcept { return styles_.size(); }
  std::uint64_t getFormulaCount() const noexcept { return formulas_.size(); }
  // Nothing to reclaim: ids stay valid for the life of the pool.
  void compact() noexcept {}

  // The value with interned ids. The default style and the default metadata both get id 0, so
  // rewriting a plain cell adds nothing to the pool.
  OptimizedCell makeOptimizedCell(const CellValue& value, const CellStyle& style,
                                  const CellMetadata& metadata, std::string_view formula);
  OptimizedCell makeOptimizedCell(CellValue&& value, const CellStyle& style,
                                  const CellMetadata& metadata, std::string_view formula);
  // Nominal figures for n cells; independent of the pool's contents.
  static MemoryEstimate estimateMemory(std::uint64_t n) noexcept {
    return {n, n / 10, n / 100, n / 20, n * 104, n * 240};
  }

 private:
  StyleRegistry styles_;
  MetadataPool metadata_;
  FormulaRegistry formulas_;
};

}  // namespace tablarium
