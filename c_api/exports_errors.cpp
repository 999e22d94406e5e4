// The last-error slot, the version text and the A1 texts.
#include <cstdio>
#include <string>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"

using namespace tablarium::capi;

namespace {

// Bijective base 26: A for 0, Z for 25, AA for 26.
std::string columnLetters(std::int32_t col) {
  char letters[16];
  std::size_t n = sizeof letters;
  std::int64_t v = static_cast<std::int64_t>(col) + 1;
  while (v > 0 && n > 0) {
    const std::int64_t d = v - 1;
    letters[--n] = static_cast<char>('A' + d % 26);
    v = d / 26;
  }
  return std::string(letters + n, sizeof letters - n);
}

}  // namespace

extern "C" {

SS_API const char* ss_get_last_error(SpreadsheetWrapper* h) {
  if (h == nullptr) return "Invalid handle";
  // Workers write the slot at any time: the caller gets a copy of its own thread.
  thread_local char copy[ErrorSlot::kCapacity];
  try {
    ReadHold hold(h, false);
    h->error.copyText(copy);
    return copy;
  } catch (...) {
    // The error exports never fail themselves: reading the slot must not raise a new error.
    return "Error accessing error message";
  }
}

SS_API int32_t ss_get_last_error_code(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    ReadHold hold(h, false);
    return h->error.code();
  } catch (...) {
    return 0;
  }
}

SS_API void ss_clear_error(SpreadsheetWrapper* h) {
  if (h == nullptr) return;
  try {
    WriteHold hold(h, true);
  } catch (...) {
  }
}

SS_API const char* ss_get_version(void) {
  return "1.0.0-full-api";
}

SS_API int32_t ss_column_to_letter(int32_t col, char* buf, size_t buf_len) {
  if (buf == nullptr || buf_len == 0) return SS_ERROR_NULL_POINTER;
  if (col < 0) return SS_ERROR_INVALID_ADDRESS;
  try {
    copyText(buf, buf_len, columnLetters(col));
    return SS_OK;
  } catch (...) {
    return SS_ERROR_INTERNAL;
  }
}

SS_API int32_t ss_cell_to_a1(int32_t row, int32_t col, char* buf, size_t buf_len) {
  if (buf == nullptr || buf_len == 0) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  try {
    char text[32];
    // Row + 1 in 64 bits: the last int row has no int successor.
    std::snprintf(text, sizeof text, "%s%lld", columnLetters(col).c_str(),
                  static_cast<long long>(row) + 1);
    copyText(buf, buf_len, text);
    return SS_OK;
  } catch (...) {
    return SS_ERROR_INTERNAL;
  }
}

}  // extern "C"
