#pragma once
// The column index steps shared by the synchronous exports and the background workers: the
// handle's locks as the index builds take them, and the argument checks with their messages. The
// `...Locked` steps run under the data lock the caller already holds and report through the
// handle's error slot.
#include <cstdint>
#include <functional>
#include <string_view>

#include "c_api/handle.h"
#include "spreadsheet/services/indexing/builds/column_builds.h"

namespace tablarium::capi {

using tablarium::columnTypeCode;
using tablarium::indexAdapter;
using tablarium::IndexFlags;
using tablarium::indexFlags;
using tablarium::removeAllKinds;
using tablarium::removeKind;

// The handle's data lock (reader side, the error slot left alone) and its index builders' lock.
class HandleIndexHolds final : public IndexHolds {
 public:
  explicit HandleIndexHolds(SpreadsheetWrapper* h) : h_(h) {}
  void underRead(const std::function<void(Sheet*)>& body) override;
  void underBuild(const std::function<void(Sheet*)>& body) override;

 private:
  SpreadsheetWrapper* h_;
};

// Whether the kind (parseIndexKind code) suits the column type; otherwise stores -16 or -14 with
// its message. `kindText` as the caller gave it goes into the message of the text kinds when
// `kindInMessage` (the background starter's wording).
SS_Error checkKind(SpreadsheetWrapper* h, std::int32_t kind, std::int32_t type,
                   std::string_view kindText, bool kindInMessage);

// The stored column the active sheet shows at `column`, which its indexes and type
// specifications are kept by; `column` itself without a sheet or for a negative one.
std::int32_t storedColumn(SpreadsheetWrapper* h, std::int32_t column);

// Columns are the ones the sheet shows; the steps look up the stored column themselves.
SS_Error buildColumnIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
SS_Error buildHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
SS_Error buildArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
void removeHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
void removeArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);

inline constexpr std::string_view kUnknownKind =
    "Unknown index type. Valid types: hmt, art, range, bool";
inline constexpr std::string_view kNotIndexedAsText =
    "Column is not indexed as text. No HMT index built.";
inline constexpr std::string_view kNoTypeSpec =
    "Column has no type specification. Cannot build index.";

}  // namespace tablarium::capi
