#pragma once
// The frame the exports share: the null-pointer check, the side of the data lock, the error
// slot, the table objects an export cannot work without, and any exception turned into a code.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "c_api/handle.h"
#include "c_api/text_copy.h"

namespace tablarium::capi {

enum class Side : std::uint8_t { Read, Write };

struct ExportFrame {
  Side side = Side::Read;
  SS_Error code = SS_ERROR_INTERNAL;  // what an exception gives, its message after `prefix`
  std::string_view prefix = {};
  bool clearError = true;  // clear the slot once the lock is held
  // Without an active sheet the export fails with this code and "No active sheet" (not checked
  // when SS_OK).
  SS_Error noSheet = SS_OK;
  // Without a search engine or an active sheet: SS_ERROR_INTERNAL "Search engine not initialized".
  bool needsSearchEngine = false;
};

// Whether any of the pointers an export is given is null (SS_ERROR_NULL_POINTER, slot untouched).
template <class... P>
constexpr bool anyNull(const P&... pointers) noexcept {
  return ((pointers == nullptr) || ...);
}

// Runs an export's body under the frame's side of the data lock, after the frame's checks.
template <class Body>
SS_Error underLock(SpreadsheetWrapper* h, const ExportFrame& frame, Body&& body) noexcept {
  return guarded(h, frame.code, frame.prefix, [&]() -> SS_Error {
    const auto run = [&]() -> SS_Error {
      const TableObjects& t = h->table;
      if (frame.noSheet != SS_OK && t.activeSheet == nullptr)
        return fail(h, frame.noSheet, "No active sheet");
      if (frame.needsSearchEngine && (!t.searchEngine || t.activeSheet == nullptr))
        return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
      return body();
    };
    if (frame.side == Side::Write) {
      WriteHold hold(h, frame.clearError);
      return run();
    }
    ReadHold hold(h, frame.clearError);
    return run();
  });
}

// Copies a whole text, made valid UTF-8, with its NUL into a caller's buffer; a buffer too small
// for it gets nothing and SS_ERROR_BUFFER_TOO_SMALL says how many bytes it needs.
inline SS_Error copyWholeText(SpreadsheetWrapper* h, std::string_view text, char* buf,
                              int32_t buf_len) {
  const std::size_t size = validUtf8Size(text);
  if (buf_len < 1 || size + 1 > static_cast<std::size_t>(buf_len)) {
    char message[96];
    std::snprintf(message, sizeof message, "Buffer too small. Need %llu bytes, have %d",
                  static_cast<unsigned long long>(size + 1), buf_len);
    return fail(h, SS_ERROR_BUFFER_TOO_SMALL, message);
  }
  buf[copyValidUtf8(buf, size, text)] = '\0';
  return SS_OK;
}

}  // namespace tablarium::capi
