#pragma once
// Pieces the synchronous and background searches share: the handle's data lock as the searches
// in blocks take it, and the fuzzy arguments.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "c_api/handle.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/services/search/blocked_search.h"
#include "spreadsheet/services/search/fuzzy_lookup.h"

namespace tablarium::capi {

// Fast, exact and balanced; any other mode would index past the mode tables.
bool validFuzzyMode(std::int32_t mode) noexcept;
// SS_ERROR_INVALID_RANGE with the mode in the message.
SS_Error failBadMode(SpreadsheetWrapper* h, std::int32_t mode);
// Negative distances mean none; more than 255 edits is all the index can take.
std::uint8_t distanceLimit(std::int32_t maxDistance) noexcept;

// The handle's data lock for a walk in blocks; the first hold clears the error slot when
// `clearError`.
class HandleHolds final : public SearchHolds {
 public:
  HandleHolds(SpreadsheetWrapper* h, bool clearError) : h_(h), clearError_(clearError) {}
  void underHold(bool write, const std::function<void(const SearchTarget&)>& body) override;

 private:
  SpreadsheetWrapper* h_;
  bool clearError_;
};

using BlockedFindEnd = tablarium::BlockedFindEnd;

// tablarium::findInBlocks over the handle's table, called with no lock held.
BlockedFindEnd findInBlocks(SpreadsheetWrapper* h, const std::string& query, bool caseSensitive,
                            bool wholeCell, bool writeAtEnd, bool clearError,
                            const std::function<bool(double)>& between,
                            const std::function<void(std::vector<CellAddress>&)>& finish,
                            std::vector<CellAddress>& hits, const FindScope& scope = {});

// ss_replace_all through tablarium::replaceInBlocks, with its codes and messages; called with
// no lock held.
SS_Error replaceInBlocks(SpreadsheetWrapper* h, const std::string& find,
                         const std::string& replacement, bool caseSensitive,
                         const std::function<void()>& between, std::int32_t* outCount);

}  // namespace tablarium::capi
