#pragma once
// The services every sheet owns: the conditional-formatting manager, the validation engine and,
// until the sheet is wired to the real one, a stand-in for the column-index manager. The
// stand-in does nothing observable; it carries the public operations (same names and
// signatures) of the class that replaces it, so a swap changes only its alias (in
// sheet_services_fwd.h) and this definition; everything else names the aliases.
#include <cstdint>
#include <utility>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/services/data/validation_engine.h"
#include "spreadsheet/storage/sheet_services_fwd.h"

namespace tablarium {

// Builds no index and finds nothing. Beside the interface it has the two adapter-only calls the
// sheet makes, virtual so that a test double of the adapter can record them. The sheet tests its
// index manager for SheetIndexManagerAdapter before making them.
class IndexManagerStandIn : public NullIndexManager {
 public:
  virtual void setDataProvider(ColumnDataProvider provider) { provider_ = std::move(provider); }
  virtual void beginBatch(std::uint64_t /*columns*/) {}

 private:
  ColumnDataProvider provider_;
};

}  // namespace tablarium
